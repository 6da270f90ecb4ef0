#pragma once
// SDR pictures in BT.709 primaries need no transfer work: each output component of the colour
// rule is a clamped sum of per-sample terms, and for 8-bit samples those terms come from
// 256-entry tables computed with the very operations of the rule (media::ycbcrToDisplayRgb), so
// sums of them give the rule's results to the last bit.
#include "media/ColorConversion.h"
#include "media/ColorDescription.h"

#include <algorithm>
#include <cstdint>

namespace media {

inline bool needsNoTransferWork(const ColorDescription& color)
{
    return !isHdrTransfer(color.transfer)
        && (color.primaries == ColorPrimaries::Unspecified || color.primaries == ColorPrimaries::Bt709);
}

struct Sdr8BitTerms {
    double luma[256], crToR[256], cbToG[256], crToG[256], cbToB[256];

    explicit Sdr8BitTerms(const YcbcrCoefficients& k)
    {
        for (int v = 0; v < 256; ++v) {
            const double sample = v / 255.0;
            luma[v] = std::max(sample - k.lumaOffset, 0.0) * k.lumaScale;
            const double difference = (sample - k.chromaOffset) * k.chromaScale;
            crToR[v] = k.crToR * difference;
            cbToG[v] = k.cbToG * difference;
            crToG[v] = k.crToG * difference;
            cbToB[v] = k.cbToB * difference;
        }
    }

    // The rule's R, G, B for one pixel whose colour needs no transfer work.
    Rgb rgb(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) const
    {
        const auto unit = [](double value) { return std::clamp(value, 0.0, 1.0); };
        return {unit(luma[y] + crToR[cr]), unit(luma[y] + cbToG[cb] + crToG[cr]), unit(luma[y] + cbToB[cb])};
    }
};

} // namespace media
