/*
 * Walks the sample one NAL unit at a time, putting a four-byte start code where the big-endian
 * length was and copying the payload unchanged. An empty sample gives an empty result, and a bad
 * length throws, so no partial output is returned.
 */
#include "media/AvccToAnnexB.h"

#include <stdexcept>

namespace media {

std::vector<std::uint8_t> avccToAnnexB(std::span<const std::uint8_t> sample, unsigned nalLengthSize)
{
    if (nalLengthSize < 1 || nalLengthSize > 4) {
        throw std::invalid_argument("AVCC length field must be 1..4 bytes");
    }
    constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};
    std::vector<std::uint8_t> annexB;
    annexB.reserve(sample.size() + 32);
    std::size_t offset = 0;
    while (offset < sample.size()) {
        if (sample.size() - offset < nalLengthSize) {
            throw std::runtime_error("truncated AVCC NAL length");
        }
        std::size_t length = 0;
        for (unsigned n = 0; n < nalLengthSize; ++n) {
            // The bytes 00 00 01 02 give 258.
            length = length << 8 | sample[offset + n];
        }
        offset += nalLengthSize;
        // Comparing with the bytes that remain, instead of adding length to offset, leaves no sum
        // that could overflow.
        if (length == 0 || length > sample.size() - offset) {
            throw std::runtime_error("invalid AVCC NAL length");
        }
        annexB.insert(annexB.end(), std::begin(kStartCode), std::end(kStartCode));
        annexB.insert(annexB.end(), sample.begin() + static_cast<std::ptrdiff_t>(offset),
                      sample.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    }
    return annexB;
}

} // namespace media
