#pragma once
// The chroma format and bit depths of an H.264 sequence parameter set (ITU-T H.264 7.3.2.1.1).
#include <cstdint>
#include <span>

namespace media {

struct AvcSpsFormat {
    std::uint8_t chromaFormat = 1;
    std::uint8_t lumaBitDepth = 8;
    std::uint8_t chromaBitDepth = 8;
    bool valid = false;
};

// Not valid for a short unit, another NAL type or out-of-range values; throws "truncated SPS"
// or "oversized SPS value" when a field cannot be read.
AvcSpsFormat parseAvcSpsFormat(std::span<const std::uint8_t> sps);

} // namespace media
