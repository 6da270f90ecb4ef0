#pragma once
// Protocol codes of the screen-capture stream. A code's value is its four characters packed
// most significant first; on the wire it is a little-endian u32, so "ping" travels as "gnip".
#include <cstdint>
#include <string>

namespace capture {

constexpr std::uint32_t fourCC(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d));
}

constexpr std::uint32_t fourCC(const char (&code)[5])
{
    return fourCC(code[0], code[1], code[2], code[3]);
}

// The code in reading order, for message texts only.
inline std::string fourCCText(std::uint32_t code)
{
    return {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
            static_cast<char>(code >> 8), static_cast<char>(code)};
}

} // namespace capture
