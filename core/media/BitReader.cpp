/*
 * Keeps one bit position into the buffer; readExpGolomb takes its input through readBit, whose
 * bounds check therefore covers the whole code.
 */
#include "media/BitReader.h"

#include <stdexcept>

namespace media {

unsigned BitReader::readBit()
{
    if (!hasBits()) {
        throw std::runtime_error("truncated SPS");
    }
    // Position 10 is byte 1 shifted right by 5.
    const unsigned bit = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1U;
    ++position_;
    return bit;
}

std::uint32_t readExpGolomb(BitReader& reader)
{
    constexpr unsigned kMaximumLeadingZeros = 16;
    unsigned leadingZeros = 0;
    while (reader.readBit() == 0) {
        if (++leadingZeros > kMaximumLeadingZeros) {
            throw std::runtime_error("oversized SPS value");
        }
    }
    std::uint32_t suffix = 0;
    for (unsigned n = 0; n < leadingZeros; ++n) {
        suffix = suffix << 1 | reader.readBit();
    }
    // For 00101, two zeros and the suffix 01 give 4 - 1 + 1 = 4.
    return (std::uint32_t{1} << leadingZeros) - 1 + suffix;
}

} // namespace media
