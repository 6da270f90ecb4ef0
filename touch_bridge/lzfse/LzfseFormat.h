#pragma once
// The fixed numbers of the LZFSE stream format: block magics, the sizes of the entropy coders'
// alphabets and state tables, the per-block limits, and the value classes of the literal
// lengths (L), match lengths (M) and match distances (D).
#include <array>
#include <cstddef>
#include <cstdint>

namespace lzfse::format {

// Little-endian "bvx$", "bvx-", "bvx1", "bvx2", "bvxn".
inline constexpr std::uint32_t EndOfStreamMagic = 0x24787662;
inline constexpr std::uint32_t RawMagic = 0x2d787662;
inline constexpr std::uint32_t FseV1Magic = 0x31787662;
inline constexpr std::uint32_t FseV2Magic = 0x32787662;
inline constexpr std::uint32_t LzvnMagic = 0x6e787662;

inline constexpr int LSymbols = 20;
inline constexpr int MSymbols = 20;
inline constexpr int DSymbols = 64;
inline constexpr int LiteralSymbols = 256;
inline constexpr int LStates = 64;
inline constexpr int MStates = 64;
inline constexpr int DStates = 256;
inline constexpr int LiteralStates = 1024;
inline constexpr int AllSymbols = LSymbols + MSymbols + DSymbols + LiteralSymbols;

inline constexpr std::uint32_t MatchesPerBlock = 10000;
inline constexpr std::uint32_t LiteralsPerBlock = 4 * MatchesPerBlock;

// The fixed part of a compressed header with packed tables: magic, raw size, three packed words.
inline constexpr std::size_t V2FixedHeaderBytes = 32;
// At most every frequency on 16 bits.
inline constexpr std::size_t V2MaxHeaderBytes = V2FixedHeaderBytes + 2 * AllSymbols;
// The header with plain tables as stored: seven counts, the final coder states, the four
// frequency tables of 16-bit values, padded to a multiple of four.
inline constexpr std::size_t V1HeaderBytes = 772;

// Each symbol stands for the values base .. base + 2^bits - 1; the extra bits pick one.
inline constexpr std::array<std::uint8_t, LSymbols> LExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                   0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
inline constexpr std::array<std::int32_t, LSymbols> LBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                             10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
inline constexpr std::array<std::uint8_t, MSymbols> MExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                   0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
inline constexpr std::array<std::int32_t, MSymbols> MBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                             10, 11, 12, 13, 14, 15, 16, 24, 56, 312};
inline constexpr std::array<std::uint8_t, DSymbols> DExtraBits = {
    0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7,
    8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};
inline constexpr std::array<std::int32_t, DSymbols> DBase = {
    0,     1,     2,     3,     4,     6,     8,     10,    12,    16,     20,     24,     28,     36,     44,     52,
    60,    76,    92,    108,   124,   156,   188,   220,   252,   316,    380,    444,    508,    636,    764,    892,
    1020,  1276,  1532,  1788,  2044,  2556,  3068,  3580,  4092,  5116,   6140,   7164,   8188,   10236,  12284,  14332,
    16380, 20476, 24572, 28668, 32764, 40956, 49148, 57340, 65532, 81916,  98300,  114684, 131068, 163836, 196604, 229372};

// The largest value each class can carry.
inline constexpr std::uint32_t MaxL = 60 + 255;
inline constexpr std::uint32_t MaxM = 312 + 2047;
inline constexpr std::uint32_t MaxD = 229372 + 32767;

} // namespace lzfse::format
