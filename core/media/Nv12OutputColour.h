#pragma once
// How the scaled NV12 copy turns display RGB back into full-range BT.709 bytes: luma per pixel,
// Cb and Cr from the mean of the four pixels that share a chroma pair.
#include "media/ColorConversion.h"

#include <algorithm>
#include <cstdint>

namespace media {

// clamp(lround(value), 0, 255) without a library call or a branch per sample: halves round away
// from zero, and the correction catches a sum that rounded up to the next integer. (min and max
// give what std::clamp gives, signed zeros included.)
inline uint8_t quantiseNv12Sample(double value)
{
    const double clamped = std::min(std::max(value, 0.0), 255.0);
    const int rounded = int(clamped + 0.5);
    return uint8_t(rounded - int(double(rounded) - clamped > 0.5));
}

inline double nv12LumaValue(const Rgb& rgb)
{
    return 255.0 * (0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]);
}

inline uint8_t nv12Luma(const Rgb& rgb)
{
    return quantiseNv12Sample(nv12LumaValue(rgb));
}

// Cb and Cr before quantisation, of the mean of four pixels' RGB.
struct Nv12ChromaValues {
    double cb, cr;
};

inline Nv12ChromaValues nv12ChromaValues(const Rgb& top0, const Rgb& top1, const Rgb& bottom0, const Rgb& bottom1)
{
    Rgb mean{};
    for (size_t c = 0; c < 3; ++c)
        mean[c] = (top0[c] + top1[c] + bottom0[c] + bottom1[c]) / 4.0;
    return {255.0 * (-0.114572 * mean[0] - 0.385428 * mean[1] + 0.5 * mean[2]) + 128.0,
            255.0 * (0.5 * mean[0] - 0.454153 * mean[1] - 0.045847 * mean[2]) + 128.0};
}

inline void writeNv12Chroma(const Rgb& top0, const Rgb& top1, const Rgb& bottom0, const Rgb& bottom1, uint8_t* to)
{
    const auto values = nv12ChromaValues(top0, top1, bottom0, bottom1);
    to[0] = quantiseNv12Sample(values.cb);
    to[1] = quantiseNv12Sample(values.cr);
}

} // namespace media
