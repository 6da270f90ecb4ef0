#pragma once
// The colour of a picture as decoders learn it. Zero everywhere means "unspecified"; the same
// record travels inside a format description and inside every decoded frame.
#include <cstdint>

namespace media {

enum class ColorPrimaries : uint8_t { Unspecified = 0, Bt709 = 1, Bt2020 = 2, DisplayP3 = 3 };
enum class TransferFunction : uint8_t { Unspecified = 0, Bt709 = 1, Srgb = 2, Pq = 3, Hlg = 4 };
enum class YcbcrMatrix : uint8_t { Unspecified = 0, Bt601 = 1, Bt709 = 2, Bt2020 = 3 };
enum class ColorRange : uint8_t { Unspecified = 0, Limited = 1, Full = 2 };

struct ColorDescription {
    ColorPrimaries primaries = ColorPrimaries::Unspecified;
    TransferFunction transfer = TransferFunction::Unspecified;
    YcbcrMatrix matrix = YcbcrMatrix::Unspecified;
    ColorRange range = ColorRange::Unspecified;
    uint32_t maxContentLightLevel = 0;      // nits, 0 = unknown
    uint32_t maxFrameAverageLightLevel = 0; // nits, 0 = unknown
    uint32_t maxMasteringLuminance = 0;     // nits, 0 = unknown
    uint32_t minMasteringLuminance = 0;     // in the decoder's unit (0.0001 nits), 0 = unknown

    friend bool operator==(const ColorDescription&, const ColorDescription&) = default;
};
static_assert(sizeof(ColorDescription) == 20);

constexpr bool isHdrTransfer(TransferFunction transfer)
{
    return transfer == TransferFunction::Pq || transfer == TransferFunction::Hlg;
}

} // namespace media
