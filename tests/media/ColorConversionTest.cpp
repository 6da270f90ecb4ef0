/*
 * Checks the path from a normalised YCbCr sample to display RGB: coefficients for format, range
 * and matrix, then transfer curve, tone mapping and primaries. For SDR the result is compared with
 * referenceRgb over a grid of the whole cube. For PQ and HLG the tests feed greys, where R, G and
 * B equal the luma, and compare with displayOf applied to a known light level. Coefficients must
 * be made for the same format and range as the samples passed with them.
 */
#include "media/ColorConversion.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using media::ColorRange;
using media::PixelFormat;
using media::YcbcrMatrix;

// The conversion derived from first principles (the matrix's Kr and Kb, the range's quantisation
// levels), not from the rounded coefficients the product uses.
media::Rgb referenceRgb(double y, double cb, double cr, PixelFormat format, ColorRange range, double kr, double kb)
{
    // Code levels: 8-bit as they are, P010's 10-bit levels sit in the high bits of 16.
    const bool p010 = format == PixelFormat::P010;
    // Samples arrive divided by the container's maximum. For P010 multiplying by 65535 and
    // dividing by 64 gives the 10-bit code back: 65472 / 65535 becomes 1023.
    const double level = p010 ? 65535.0 / 64.0 : 255.0;
    const double bits = p010 ? 4.0 : 1.0; // 10-bit levels are 4 times the 8-bit ones
    const double yLevel = y * level, cbLevel = cb * level, crLevel = cr * level;
    double luma = 0, blue = 0, red = 0;
    // Full range divides by the top code, while limited range has 219 luma steps above 16 and 224
    // chroma steps around 128. In ten bits these become 876 above 64 and 896 around 512.
    if (range == ColorRange::Full) {
        const double top = p010 ? 1023.0 : 255.0;
        luma = yLevel / top;
        blue = (cbLevel - 128.0 * bits) / top;
        red = (crLevel - 128.0 * bits) / top;
    } else {
        luma = (yLevel - 16.0 * bits) / (219.0 * bits);
        blue = (cbLevel - 128.0 * bits) / (224.0 * bits);
        red = (crLevel - 128.0 * bits) / (224.0 * bits);
    }
    // Luma below black is raised to 0 before the chroma is added, so the order affects the result
    // for codes under 16. Luma above white is left for the final clamp.
    luma = std::max(luma, 0.0);
    // The three weights sum to 1. For Bt709 kg is 0.7152, and the factors below come to 1.5748 for
    // red, -0.187324 and -0.468124 for green, and 1.8556 for blue.
    const double kg = 1.0 - kr - kb;
    const auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return {clamp(luma + 2.0 * (1.0 - kr) * red),
            clamp(luma - 2.0 * kb * (1.0 - kb) / kg * blue - 2.0 * kr * (1.0 - kr) / kg * red),
            clamp(luma + 2.0 * (1.0 - kb) * blue)};
}

TEST(ColorConversion, CoefficientsOfLimitedBt709)
{
    const auto k = media::ycbcrCoefficients(PixelFormat::Nv12, ColorRange::Limited, YcbcrMatrix::Bt709);
    // The four range values are 16/255, 255/219, 128/255 and 255/224.
    EXPECT_DOUBLE_EQ(k.lumaOffset, 0.06274509803921569);
    EXPECT_DOUBLE_EQ(k.lumaScale, 1.1643835616438356);
    EXPECT_DOUBLE_EQ(k.chromaOffset, 0.5019607843137255);
    EXPECT_DOUBLE_EQ(k.chromaScale, 1.1383928571428572);
    EXPECT_DOUBLE_EQ(k.crToR, 1.5748);
    EXPECT_DOUBLE_EQ(k.cbToG, -0.187324);
    EXPECT_DOUBLE_EQ(k.crToG, -0.468124);
    EXPECT_DOUBLE_EQ(k.cbToB, 1.8556);
    // An unspecified range is treated as limited, and this matrix value gets the Bt709
    // coefficients.
    const auto unspecified = media::ycbcrCoefficients(PixelFormat::Nv12, ColorRange::Unspecified, YcbcrMatrix(9));
    EXPECT_DOUBLE_EQ(unspecified.lumaScale, k.lumaScale);
    EXPECT_DOUBLE_EQ(unspecified.crToR, 1.5748);
    const auto p010 = media::ycbcrCoefficients(PixelFormat::P010, ColorRange::Full, YcbcrMatrix::Bt2020);
    // The ten-bit centre 512 and top 1023 are shifted up by 6 bits, giving 32768 and 65472 in the
    // 16-bit container.
    EXPECT_DOUBLE_EQ(p010.chromaOffset, 32768.0 / 65535.0);
    EXPECT_DOUBLE_EQ(p010.lumaScale, 65535.0 / 65472.0);
    EXPECT_DOUBLE_EQ(p010.cbToB, 1.8814);
}

TEST(ColorConversion, LimitedBlackAndWhite)
{
    const media::ColorDescription sdr{};
    const auto k = media::ycbcrCoefficients(PixelFormat::Nv12, ColorRange::Limited, YcbcrMatrix::Bt709);
    // Codes 16 and 235 are the ends of limited luma and chroma 128 is neutral, so the three
    // components must agree: (235 - 16) / 219 is 1.
    const auto black = media::ycbcrToDisplayRgb(16 / 255.0, 128 / 255.0, 128 / 255.0, sdr, k);
    const auto white = media::ycbcrToDisplayRgb(235 / 255.0, 128 / 255.0, 128 / 255.0, sdr, k);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(black[c], 0.0, 1e-12);
        EXPECT_NEAR(white[c], 1.0, 1e-12);
    }
}

TEST(ColorConversion, SdrMatchesTheFirstPrinciplesConversionOverTheWholeCube)
{
    struct Matrix {
        YcbcrMatrix matrix;
        double kr, kb;
    };
    const Matrix matrices[] = {{YcbcrMatrix::Bt601, 0.299, 0.114},
                               {YcbcrMatrix::Bt709, 0.2126, 0.0722},
                               {YcbcrMatrix::Bt2020, 0.2627, 0.0593}};
    for (const auto format : {PixelFormat::Nv12, PixelFormat::P010})
        for (const auto range : {ColorRange::Limited, ColorRange::Full})
            for (const auto& m : matrices) {
                const auto k = media::ycbcrCoefficients(format, range, m.matrix);
                media::ColorDescription color;
                color.matrix = m.matrix;
                const double container = format == PixelFormat::P010 ? 65535.0 : 255.0;
                // P010 steps through multiples of 64, so each sample is a real 10-bit code with
                // its low bits clear. That gives 61 levels per axis, against 52 for 8 bits.
                const int step = format == PixelFormat::P010 ? 64 * 17 : 5;
                const int top = format == PixelFormat::P010 ? 1023 * 64 : 255;
                // The largest error is collected and checked once per combination; a check inside
                // the loops could print hundreds of thousands of failures.
                double worst = 0;
                for (int y = 0; y <= top; y += step)
                    for (int cb = 0; cb <= top; cb += step)
                        for (int cr = 0; cr <= top; cr += step) {
                            const auto actual = media::ycbcrToDisplayRgb(y / container, cb / container,
                                                                         cr / container, color, k);
                            const auto expected = referenceRgb(y / container, cb / container, cr / container,
                                                               format, range, m.kr, m.kb);
                            for (int c = 0; c < 3; ++c)
                                worst = std::max(worst, std::abs(actual[c] - expected[c]));
                        }
                // The coefficients are rounded to six digits: far below half an 8-bit step.
                EXPECT_LT(worst, 2e-4) << int(format) << "/" << int(range) << "/" << int(m.matrix);
            }
}

// The PQ curve from signal to nits, written out from the constants of ST 2084. At signal 1, e is 1
// and both parts of the fraction are 0.1640625, which gives 10000 nits. The max keeps very dark
// signals from raising a negative number to a fractional power, which would be NaN.
double referencePqNits(double signal)
{
    const double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
    const double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    const double e = std::pow(signal, 1.0 / m2);
    return 10000.0 * std::pow(std::max(e - c1, 0.0) / (c2 - c3 * e), 1.0 / m1);
}

// Tone maps with 203 nits as 1.0 and encodes for the display. At 203 nits the curve gives 2.54 /
// 3.16, about 0.80 in linear light. It climbs towards 2.51 / 2.43, about 1.03, so the clamp is
// needed at the bright end.
double displayOf(double nits)
{
    const double x = nits / 203.0;
    return media::srgbEncode(std::clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0));
}

TEST(ColorConversion, PqFollowsSt2084AndToneMapsToTheDisplay)
{
    media::ColorDescription pq;
    pq.transfer = media::TransferFunction::Pq;
    // Bt709 primaries pass through unchanged. The rounded rows of the other matrices do not keep
    // grey exact enough for the 1e-9 tolerance below.
    pq.primaries = media::ColorPrimaries::Bt709;
    const auto full = media::ycbcrCoefficients(PixelFormat::Nv12, ColorRange::Full, YcbcrMatrix::Bt709);
    // A grey signal gives R = G = B = the luma, so each component is the curve of that level.
    for (double signal : {0.1, 0.3, 0.5, 0.58, 0.75, 0.9}) {
        // Full range makes the luma equal to the signal, and 128/255 is the neutral chroma.
        const double y = signal, chroma = 128 / 255.0;
        const auto rgb = media::ycbcrToDisplayRgb(y, chroma, chroma, pq, full);
        EXPECT_NEAR(rgb[0], std::clamp(displayOf(referencePqNits(signal)), 0.0, 1.0), 1e-9) << signal;
    }
    const auto peak = media::ycbcrToDisplayRgb(1.0, 128 / 255.0, 128 / 255.0, pq, full);
    EXPECT_DOUBLE_EQ(peak[0], 1.0); // 10000 nits maps slightly above 1 before the clamp
    const double x = 10000.0 / 203.0;
    EXPECT_GT(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 1.0);
}

TEST(ColorConversion, HlgPeakComesFromMasteringThenContentLevel)
{
    // Peaks under 100 nits are treated as 100.
    EXPECT_DOUBLE_EQ(media::hlgToNits(1.0, 50), media::hlgToNits(1.0, 100)); // raised to 100
    EXPECT_NEAR(media::hlgToNits(1.0, 1000), 1000.0, 1.0);
    // Up to half signal the HLG curve is the square over 3, so 0.5 gives 0.25 / 3. The power 1.2
    // and the peak then give about 51 nits.
    EXPECT_NEAR(media::hlgToNits(0.5, 1000), std::pow(0.25 / 3.0, 1.2) * 1000.0, 1e-9);
    const auto full = media::ycbcrCoefficients(PixelFormat::Nv12, ColorRange::Full, YcbcrMatrix::Bt709);
    // Takes the description by value, so setting the transfer leaves the caller's copy alone. One
    // component is enough for a grey.
    const auto greyAt = [&](media::ColorDescription color) {
        color.transfer = media::TransferFunction::Hlg;
        return media::ycbcrToDisplayRgb(0.7, 128 / 255.0, 128 / 255.0, color, full)[0];
    };
    media::ColorDescription content;
    content.maxContentLightLevel = 600;
    // Copies the content level of 600 too, so a result matching 2000 shows that the mastering
    // level wins. With neither set, the peak is 1000.
    media::ColorDescription mastering = content;
    mastering.maxMasteringLuminance = 2000;
    const media::ColorDescription neither;
    EXPECT_NEAR(greyAt(content), displayOf(media::hlgToNits(0.7, 600)), 1e-12);
    EXPECT_NEAR(greyAt(mastering), displayOf(media::hlgToNits(0.7, 2000)), 1e-12);
    EXPECT_NEAR(greyAt(neither), displayOf(media::hlgToNits(0.7, 1000)), 1e-12);
}

TEST(ColorConversion, SrgbCurvesAndPrimaries)
{
    // 0.04045 is where the sRGB curve changes from its straight part to the power part; the values
    // lie on both sides and at the join.
    for (double v : {0.0, 0.02, 0.04045, 0.2, 0.5, 1.0})
        EXPECT_NEAR(media::srgbEncode(media::srgbDecode(v)), v, 1e-6) << v;
    // Both curves limit their input to 0..1.
    EXPECT_DOUBLE_EQ(media::srgbDecode(2.0), 1.0);
    EXPECT_DOUBLE_EQ(media::srgbEncode(-1.0), 0.0);
    const media::Rgb white{1, 1, 1};
    // Each row of a primaries matrix sums to 1: white stays white.
    for (auto primaries : {media::ColorPrimaries::Bt2020, media::ColorPrimaries::DisplayP3})
        for (double component : media::convertPrimariesToBt709(white, primaries))
            EXPECT_NEAR(component, 1.0, 2e-3);
    const media::Rgb red{1, 0, 0};
    EXPECT_EQ(media::convertPrimariesToBt709(red, media::ColorPrimaries::Bt709), red);
    // A Bt2020 red lies outside Bt709 and comes back above 1, so the conversion itself does not
    // clamp.
    EXPECT_DOUBLE_EQ(media::convertPrimariesToBt709(red, media::ColorPrimaries::Bt2020)[0], 1.6605);
}

} // namespace
