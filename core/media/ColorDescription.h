#pragma once
// Colour of a picture, 20 bytes, zero meaning unspecified. The CoreMedia parser leaves it zero;
// decoders fill it from what they learn.
#include <cstdint>

namespace media {

struct ColorDescription {
    std::uint8_t primaries = 0;
    std::uint8_t transfer = 0;
    std::uint8_t matrix = 0;
    std::uint8_t range = 0;
    std::uint32_t maxContentLightLevel = 0;
    std::uint32_t maxFrameAverageLightLevel = 0;
    std::uint32_t maxMasteringLuminance = 0;
    std::uint32_t minMasteringLuminance = 0;

    bool operator==(const ColorDescription&) const = default;
};
static_assert(sizeof(ColorDescription) == 20);

} // namespace media
