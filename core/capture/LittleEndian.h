/*
 * Converts integers and doubles to and from bytes by shifting, so the result does not depend on
 * the host's byte order. The wider functions build on the 32-bit ones, and doubles travel as their
 * 64-bit pattern.
 */
#pragma once
// Field writers and readers of the stream's packets and CoreMedia payloads. Readers take a
// span that the caller has already checked to be long enough.
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace capture {

// Lowest byte first: 0x12345678 is appended as 78 56 34 12.
inline void appendU32Le(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 24));
}

inline void appendU64Le(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    appendU32Le(out, static_cast<std::uint32_t>(value));
    appendU32Le(out, static_cast<std::uint32_t>(value >> 32));
}

// The bits are kept exactly, with no rounding: 48000.0 is 0x40E7700000000000 and is written as 00
// 00 00 00 00 70 E7 40.
inline void appendF64Le(std::vector<std::uint8_t>& out, double value)
{
    appendU64Le(out, std::bit_cast<std::uint64_t>(value));
}

inline std::uint16_t readU16Le(std::span<const std::uint8_t> in, std::size_t offset)
{
    return static_cast<std::uint16_t>(in[offset] | in[offset + 1] << 8);
}

inline std::uint16_t readU16Be(std::span<const std::uint8_t> in, std::size_t offset)
{
    return static_cast<std::uint16_t>(in[offset] << 8 | in[offset + 1]);
}

inline std::uint32_t readU32Le(std::span<const std::uint8_t> in, std::size_t offset)
{
    // Each byte is widened to unsigned before the shift; otherwise it would promote to int, and a
    // top byte of 0x80 or more would reach the sign bit.
    return static_cast<std::uint32_t>(in[offset]) | static_cast<std::uint32_t>(in[offset + 1]) << 8 |
           static_cast<std::uint32_t>(in[offset + 2]) << 16 |
           static_cast<std::uint32_t>(in[offset + 3]) << 24;
}

inline std::uint64_t readU64Le(std::span<const std::uint8_t> in, std::size_t offset)
{
    return static_cast<std::uint64_t>(readU32Le(in, offset)) |
           static_cast<std::uint64_t>(readU32Le(in, offset + 4)) << 32;
}

inline double readF64Le(std::span<const std::uint8_t> in, std::size_t offset)
{
    return std::bit_cast<double>(readU64Le(in, offset));
}

} // namespace capture
