#pragma once
// Expected wire bytes spelled out in tests: codes are written as the wire carries them ("gnip").
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tavrin::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes raw(std::initializer_list<int> values)
{
    Bytes bytes;
    for (int value : values) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

inline Bytes text(std::string_view characters)
{
    return Bytes(characters.begin(), characters.end());
}

inline Bytes le32(std::uint32_t value)
{
    return raw({static_cast<int>(value & 0xFF), static_cast<int>(value >> 8 & 0xFF), static_cast<int>(value >> 16 & 0xFF),
                static_cast<int>(value >> 24)});
}

inline Bytes le64(std::uint64_t value)
{
    Bytes low = le32(static_cast<std::uint32_t>(value));
    const Bytes high = le32(static_cast<std::uint32_t>(value >> 32));
    low.insert(low.end(), high.begin(), high.end());
    return low;
}

inline Bytes operator+(Bytes left, const Bytes& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

} // namespace tavrin::test
