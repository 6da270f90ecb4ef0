/*
 * Turns normalised YCbCr samples into display RGB. ycbcrCoefficients gives the offsets, scales and
 * matrix for a picture, and ycbcrToDisplayRgb applies them to one pixel, so both must be given the
 * same picture's properties. SDR in BT.709 or unspecified primaries is finished after the matrix;
 * other SDR passes through linear light to change primaries. HDR is decoded to nits, converted to
 * BT.709 and tone-mapped.
 */
#include "media/ColorConversion.h"

#include <algorithm>
#include <cmath>

namespace media {
namespace {

constexpr double referenceWhiteNits = 203.0;
constexpr double defaultHdrPeakNits = 1000.0;

double clampUnit(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

// The PQ curve from signal to absolute light: 0 gives 0 and 1 gives 10000 nits. The floor under
// the denominator prevents a division by zero.
double pqToNits(double signal)
{
    constexpr double inverseM2 = 0.012683313515655966;
    constexpr double inverseM1 = 6.277394636015326;
    constexpr double c1 = 0.8359375;
    constexpr double c2 = 18.8515625;
    constexpr double c3 = 18.6875;
    const double e = std::pow(clampUnit(signal), inverseM2);
    const double quotient = std::max(e - c1, 0.0) / std::max(c2 - c3 * e, 1e-12);
    return 10000.0 * std::pow(std::max(quotient, 0.0), inverseM1);
}

// A filmic curve keeps highlights from clipping hard when HDR light is squeezed into SDR.
double toneMap(double nits)
{
    // Changing primaries can leave negative light, which is cut to 0 here. Reference white, 203
    // nits, gives x = 1 and 2.54 / 3.16, about 0.80 before encoding, which leaves room for
    // highlights.
    const double x = std::max(nits / referenceWhiteNits, 0.0);
    const double mapped = x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14);
    return clampUnit(srgbEncode(clampUnit(mapped)));
}

} // namespace

YcbcrCoefficients ycbcrCoefficients(PixelFormat format, ColorRange range, YcbcrMatrix matrix)
{
    YcbcrCoefficients k;
    // Unspecified range is treated as limited.
    const bool full = range == ColorRange::Full;
    if (format == PixelFormat::P010) {
        // P010 keeps its 10 bits at the top of the word, so levels are multiplied by 64: black 64
        // is 4096, the luma span 876 is 56064, the chroma span 896 is 57344 and full-scale 1023 is
        // 65472.
        k.lumaOffset = full ? 0.0 : 4096.0 / 65535.0;
        k.lumaScale = full ? 65535.0 / 65472.0 : 65535.0 / 56064.0;
        k.chromaOffset = 32768.0 / 65535.0;
        k.chromaScale = full ? 65535.0 / 65472.0 : 65535.0 / 57344.0;
    } else {
        k.lumaOffset = full ? 0.0 : 16.0 / 255.0;
        // Limited white, 235, comes out as (235 - 16) / 219 = 1.
        k.lumaScale = full ? 1.0 : 255.0 / 219.0;
        k.chromaOffset = 128.0 / 255.0;
        k.chromaScale = full ? 1.0 : 255.0 / 224.0;
    }
    switch (matrix) {
    case YcbcrMatrix::Bt601:
        k.crToR = 1.402, k.cbToG = -0.344136, k.crToG = -0.714136, k.cbToB = 1.772;
        break;
    case YcbcrMatrix::Bt2020:
        k.crToR = 1.4746, k.cbToG = -0.164553, k.crToG = -0.571353, k.cbToB = 1.8814;
        break;
    // Bt709, Unspecified and unknown values share these BT.709 coefficients.
    default:
        k.crToR = 1.5748, k.cbToG = -0.187324, k.crToG = -0.468124, k.cbToB = 1.8556;
        break;
    }
    return k;
}

Rgb ycbcrToDisplayRgb(double y, double cb, double cr, const ColorDescription& color,
                      const YcbcrCoefficients& k)
{
    // Luma below black is cut to 0, while the colour differences stay signed around their neutral
    // offset.
    const double luma = std::max(y - k.lumaOffset, 0.0) * k.lumaScale;
    const double blueDifference = (cb - k.chromaOffset) * k.chromaScale;
    const double redDifference = (cr - k.chromaOffset) * k.chromaScale;
    Rgb rgb{clampUnit(luma + k.crToR * redDifference),
            clampUnit(luma + k.cbToG * blueDifference + k.crToG * redDifference),
            clampUnit(luma + k.cbToB * blueDifference)};

    if (!isHdrTransfer(color.transfer)) {
        if (color.primaries == ColorPrimaries::Unspecified || color.primaries == ColorPrimaries::Bt709)
            return rgb;
        // The primaries matrix holds for linear light only, hence the decode before it and the
        // encode after. The sRGB curve stands in for every SDR transfer here.
        for (auto& component : rgb)
            component = srgbDecode(component);
        rgb = convertPrimariesToBt709(rgb, color.primaries);
        for (auto& component : rgb)
            component = clampUnit(srgbEncode(component));
        return rgb;
    }

    // Mastering luminance comes first, then the content light level, then 1000 nits. The peak
    // matters only for HLG, since PQ levels are absolute.
    const double peak = color.maxMasteringLuminance != 0 ? color.maxMasteringLuminance
                        : color.maxContentLightLevel != 0 ? color.maxContentLightLevel
                                                          : defaultHdrPeakNits;
    for (auto& component : rgb)
        component = color.transfer == TransferFunction::Hlg ? hlgToNits(component, peak) : pqToNits(component);
    // This has to come before tone mapping, which returns encoded values that the matrix cannot
    // use.
    rgb = convertPrimariesToBt709(rgb, color.primaries);
    for (auto& component : rgb)
        component = toneMap(component);
    return rgb;
}

double srgbDecode(double value)
{
    const double x = clampUnit(value);
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double srgbEncode(double value)
{
    // There is no upper limit here, so inputs above 1 encode above 1 and callers clamp the result.
    const double x = std::max(value, 0.0);
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 0.4166666666666667) - 0.055;
}

double hlgToNits(double signal, double peakNits)
{
    const double x = clampUnit(signal);
    // The two branches meet at signal 0.5, where both give 1/12; signal 1 gives a scene value of
    // 1.
    const double scene = x <= 0.5 ? x * x / 3.0 : (std::exp((x - 0.55991073) / 0.17883277) + 0.28466892) / 12.0;
    // The exponent 1.2 is applied to each component separately, and a peak under 100 nits counts
    // as 100.
    return std::pow(std::max(scene, 0.0), 1.2) * std::max(peakNits, 100.0);
}

Rgb convertPrimariesToBt709(const Rgb& linear, ColorPrimaries primaries)
{
    using Matrix = std::array<Rgb, 3>;
    // The rows of both matrices sum to about 1, so neutral greys and white stay neutral.
    static constexpr Matrix fromBt2020{{{1.6605, -0.5876, -0.0728},
                                        {-0.1246, 1.1329, -0.0083},
                                        {-0.0182, -0.1006, 1.1187}}};
    static constexpr Matrix fromDisplayP3{{{1.224745, -0.224904, 0.0},
                                           {-0.042058, 1.042081, 0.0},
                                           {-0.019642, -0.078655, 1.098537}}};
    const Matrix* matrix = primaries == ColorPrimaries::Bt2020      ? &fromBt2020
                           : primaries == ColorPrimaries::DisplayP3 ? &fromDisplayP3
                                                                    : nullptr;
    // BT.709, unspecified and unknown primaries pass through unchanged.
    if (matrix == nullptr)
        return linear;
    Rgb result{};
    for (size_t row = 0; row < 3; ++row)
        result[row] = (*matrix)[row][0] * linear[0] + (*matrix)[row][1] * linear[1] + (*matrix)[row][2] * linear[2];
    return result;
}

} // namespace media
