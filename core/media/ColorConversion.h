#pragma once
// The one YCbCr-to-display rule for every copy of a frame: range and matrix coefficients, the
// conversion of one pixel to sRGB-encoded BT.709, and HDR tone mapping to an 8-bit display.
#include "media/ColorDescription.h"
#include "media/PixelFormat.h"

#include <array>

namespace media {

// Samples are normalised before use: 8-bit by 255, a 16-bit P010 container by 65535.
struct YcbcrCoefficients {
    double lumaOffset = 0;
    double lumaScale = 1;
    double chromaOffset = 0;
    double chromaScale = 1;
    double crToR = 0;
    double cbToG = 0;
    double crToG = 0;
    double cbToB = 0;
};

using Rgb = std::array<double, 3>;

YcbcrCoefficients ycbcrCoefficients(PixelFormat format, ColorRange range, YcbcrMatrix matrix);
// R, G, B in [0, 1], sRGB-encoded BT.709, for normalised Y, Cb, Cr.
Rgb ycbcrToDisplayRgb(double y, double cb, double cr, const ColorDescription& color,
                      const YcbcrCoefficients& coefficients);

double srgbDecode(double value);
double srgbEncode(double value);
double hlgToNits(double signal, double peakNits);
// Linear light in the given primaries to linear BT.709.
Rgb convertPrimariesToBt709(const Rgb& linear, ColorPrimaries primaries);

} // namespace media
