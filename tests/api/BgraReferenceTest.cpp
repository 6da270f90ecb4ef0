// The BGRA copy against a plain double-precision implementation kept here, written from the
// standard matrix constants rather than from the core's coefficient tables.
#include "api/BgraFrameCopy.h"
#include "api/Sdr8BitBgraTables.h"
#include "media/ColorConversion.h"
#include "media/SimdLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

namespace {

// Only the red and blue weights are kept; toRgb derives green as the rest, which for BT.709 is 1 -
// 0.2126 - 0.0722 = 0.7152.
struct Constants {
    double kr, kb;
};

Constants constantsOf(media::YcbcrMatrix matrix)
{
    switch (matrix) {
    case media::YcbcrMatrix::Bt601:
        return {0.299, 0.114};
    case media::YcbcrMatrix::Bt2020:
        return {0.2627, 0.0593};
    default:
        return {0.2126, 0.0722};
    }
}

// Normalised luma and colour differences of one pixel from its raw samples.
struct Normalised {
    double y, cb, cr;
};

// Luma comes out as 0 to 1 and chroma is centred on 0, whatever the depth or range. In limited
// 8-bit, Y 235 gives 219 / 219 = 1 and Cb 240 gives 112 / 224 = 0.5.
Normalised normalise(std::uint32_t y, std::uint32_t cb, std::uint32_t cr, bool tenBit, bool full)
{
    if (!tenBit) {
        if (full)
            return {y / 255.0, (cb - 128.0) / 255.0, (cr - 128.0) / 255.0};
        // Luma below black is raised to 0 here, before any chroma is added, because toRgb clamps
        // only the finished sums.
        return {std::max(y - 16.0, 0.0) / 219.0, (cb - 128.0) / 224.0, (cr - 128.0) / 224.0};
    }
    // P010 words: ten bits in the high bits of sixteen.
    if (full)
        return {y / 65472.0, (cb - 32768.0) / 65472.0, (cr - 32768.0) / 65472.0};
    // These are the ten-bit limits times 64, as the sample sits six bits up. White is 940 * 64 =
    // 60160, and (60160 - 4096) / 56064 = 1.
    return {std::max(y - 4096.0, 0.0) / 56064.0, (cb - 32768.0) / 57344.0, (cr - 32768.0) / 57344.0};
}

struct ReferenceRgb {
    double r, g, b;
};

// Inverts the luma equation: red and blue follow from their own colour difference, and green is
// what is left of luma after both. With cb and cr at 0 all three channels equal y, so greys stay
// grey.
ReferenceRgb toRgb(const Normalised& n, Constants k)
{
    const double kg = 1.0 - k.kr - k.kb;
    const auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return {unit(n.y + 2 * (1 - k.kr) * n.cr),
            unit(n.y - 2 * k.kb * (1 - k.kb) / kg * n.cb - 2 * k.kr * (1 - k.kr) / kg * n.cr),
            unit(n.y + 2 * (1 - k.kb) * n.cb)};
}

// True when the value sits so close to a rounding boundary that the published four-digit
// coefficients and the derived ones may round it differently.
bool nearBoundary(double value)
{
    const double scaled = value * 255.0;
    // Measures how far the fraction is from one half. A scaled value of 100.4995 is 0.0005 away
    // and is skipped, while 100.498 is 0.002 away and is compared. Values clamped to 0 or 1 scale
    // to whole numbers and are never skipped.
    return std::abs(scaled - std::floor(scaled) - 0.5) < 1e-3;
}

// The stride is in bytes, not samples, and spareRows are padding rows between the last visible
// luma row and the chroma plane.
struct FrameCase {
    const char* name;
    media::PixelFormat format;
    media::ColorRange range;
    media::YcbcrMatrix matrix;
    std::uint32_t width, height, stride, spareRows;
};

// Fills the whole buffer, padding included, with repeatable noise, so a copy that reads padding as
// picture gives wrong colours instead of harmless zeros.
std::shared_ptr<media::DecodedFrame> makeFrame(const FrameCase& c, std::uint32_t seed)
{
    auto frame = std::make_shared<media::DecodedFrame>();
    frame->width = c.width;
    frame->height = c.height;
    frame->stride = std::int32_t(c.stride);
    frame->pixelFormat = c.format;
    frame->color.range = c.range;
    frame->color.matrix = c.matrix;
    const std::uint32_t lumaRows = c.height + c.spareRows;
    // The chroma plane has half as many rows as the padded luma plane, rounded up. For 23 rows
    // plus 5 spare at stride 45 that is 28 + 14 rows, or 1890 bytes.
    frame->bytes.resize(std::size_t(c.stride) * (lumaRows + (lumaRows + 1) / 2));
    std::uint32_t state = seed;
    for (auto& byte : frame->bytes) {
        // A linear congruential step that wraps at 32 bits. The top byte is used because the low
        // bits of such a generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        byte = std::uint8_t(state >> 24);
    }
    if (c.format == media::PixelFormat::P010) // keep the low six bits clear, as P010 does
        for (std::size_t i = 0; i + 1 < frame->bytes.size(); i += 2)
            frame->bytes[i] &= 0xC0;
    return frame;
}

std::uint32_t sampleAt(const media::DecodedFrame& frame, std::size_t offset)
{
    if (frame.pixelFormat == media::PixelFormat::Nv12)
        return frame.bytes[offset];
    // Put together byte by byte, low byte first, so the read also works at odd addresses; a stride
    // of 83 starts every second row on one.
    return std::uint32_t(frame.bytes[offset] | (frame.bytes[offset + 1] << 8));
}

TEST(BgraReference, NativeCopyMatchesTheReferenceOnOddStridesAndPaddingRows)
{
    const FrameCase cases[] = {
        {"nv12 709 full odd", media::PixelFormat::Nv12, media::ColorRange::Full, media::YcbcrMatrix::Bt709, 37, 23, 45, 5},
        {"nv12 709 limited", media::PixelFormat::Nv12, media::ColorRange::Limited, media::YcbcrMatrix::Bt709, 64, 48, 67, 0},
        {"nv12 601 limited", media::PixelFormat::Nv12, media::ColorRange::Limited, media::YcbcrMatrix::Bt601, 33, 17, 41, 3},
        {"nv12 2020 full", media::PixelFormat::Nv12, media::ColorRange::Full, media::YcbcrMatrix::Bt2020, 31, 9, 32, 1},
        {"p010 709 limited", media::PixelFormat::P010, media::ColorRange::Limited, media::YcbcrMatrix::Bt709, 35, 21, 83, 4},
        {"p010 709 full", media::PixelFormat::P010, media::ColorRange::Full, media::YcbcrMatrix::Bt709, 40, 30, 96, 0},
    };
    for (const auto& c : cases) {
        // The seed depends only on the size, for example 37 * 31 + 23 = 1170, so a failure can be
        // reproduced.
        const auto frame = makeFrame(c, c.width * 31 + c.height);
        std::vector<std::uint8_t> bgra(std::size_t(c.width) * c.height * 4);
        ASSERT_TRUE(api::convertFrameToBgra(*frame, bgra.data())) << c.name;
        const bool tenBit = c.format == media::PixelFormat::P010;
        const std::size_t sample = tenBit ? 2 : 1;
        // Chroma starts after the padding rows. In the first case that is 45 * 28 = 1260 and not
        // 45 * 23.
        const std::size_t chromaStart = std::size_t(c.stride) * (c.height + c.spareRows);
        int compared = 0, skipped = 0;
        for (std::uint32_t y = 0; y < c.height; ++y) {
            for (std::uint32_t x = 0; x < c.width; ++x) {
                // Two rows and two columns share one chroma pair, hence y / 2 and the cleared low
                // bit of x. At x = 5 the pair starts 4 bytes into the row for NV12 and 8 bytes for
                // P010, with Cr one sample later.
                const std::size_t chroma = chromaStart + std::size_t(y / 2) * c.stride + (x & ~1u) * sample;
                const auto n = normalise(sampleAt(*frame, std::size_t(y) * c.stride + x * sample),
                                         sampleAt(*frame, chroma), sampleAt(*frame, chroma + sample), tenBit,
                                         c.range == media::ColorRange::Full);
                const auto rgb = toRgb(n, constantsOf(c.matrix));
                const std::uint8_t* out = &bgra[(std::size_t(y) * c.width + x) * 4];
                // Listed in the byte order of the output, blue first, so the channel number
                // indexes both arrays.
                const double expected[3] = {rgb.b, rgb.g, rgb.r};
                for (int channel = 0; channel < 3; ++channel) {
                    if (nearBoundary(expected[channel])) {
                        ++skipped;
                        continue;
                    }
                    ++compared;
                    ASSERT_EQ(out[channel], std::lround(expected[channel] * 255.0))
                        << c.name << " at " << x << "," << y << " channel " << channel;
                }
                ASSERT_EQ(out[3], 255);
            }
        }
        // Limits the skipping to less than one channel per hundred compared, so the exemption
        // cannot hollow out the test. The 31 by 9 case has 837 channels and may skip at most 8.
        EXPECT_LT(skipped * 100, compared) << c.name;
    }
}

// Every 8-bit (Y, Cb, Cr) combination once: a 4096 × 4096 picture whose 2048 × 2048 chroma
// samples run through all 65536 (Cb, Cr) pairs 64 times, each time under four new luma values.
std::shared_ptr<media::DecodedFrame> everyCombination(media::ColorRange range, media::YcbcrMatrix matrix)
{
    // The side is chosen so that the pixel count, 4096 * 4096, equals the 2^24 possible
    // combinations. The pixel format is not set here, and the bytes are laid out as NV12, so the
    // frame's default has to match.
    constexpr std::uint32_t side = 4096;
    auto frame = std::make_shared<media::DecodedFrame>();
    frame->width = frame->height = side;
    frame->stride = side;
    frame->color.range = range;
    frame->color.matrix = matrix;
    frame->bytes.resize(std::size_t(side) * side * 3 / 2);
    std::uint8_t* chroma = frame->bytes.data() + std::size_t(side) * side;
    for (std::uint32_t cy = 0; cy < side / 2; ++cy) {
        for (std::uint32_t cx = 0; cx < side / 2; ++cx) {
            // The index is cut into fields: bits 8 to 15 give Cb, bits 0 to 7 give Cr, and the
            // bits above choose the luma group. Index 0x20305 gives Cb 3, Cr 5 and luma 8 to 11.
            // The highest group is 63, so luma ends at 63 * 4 + 3 = 255.
            const std::uint32_t index = cy * (side / 2) + cx;
            chroma[std::size_t(cy) * side + 2 * cx] = std::uint8_t(index >> 8);
            chroma[std::size_t(cy) * side + 2 * cx + 1] = std::uint8_t(index);
            const std::uint32_t lumaBase = (index >> 16) * 4;
            for (std::uint32_t k = 0; k < 4; ++k)
                frame->bytes[std::size_t(2 * cy + k / 2) * side + 2 * cx + k % 2] = std::uint8_t(lumaBase + k);
        }
    }
    return frame;
}

std::uint8_t ruleByte(double value)
{
    // Clamped before it is narrowed: 1.002 scales to 255.51 and rounds to 256, which would
    // otherwise wrap to 0.
    return std::uint8_t(std::clamp<long>(std::lround(value * 255.0), 0, 255));
}

// A matrix code outside the list reads as BT.709, whichever colours were converted before it.
TEST(BgraReference, UnlistedMatrixCodesConvertAsBt709AfterOtherMatrices)
{
    const FrameCase c{"nv12 limited", media::PixelFormat::Nv12, media::ColorRange::Limited,
                      media::YcbcrMatrix::Bt2020, 64, 32, 64, 0};
    auto frame = makeFrame(c, 5);
    const std::size_t bytes = std::size_t(c.width) * c.height * 4;
    std::vector<std::uint8_t> bt2020(bytes), unlisted(bytes), bt709(bytes);
    // Converted first, so that tables held over from BT.2020 would show up when the first unlisted
    // code is converted next.
    ASSERT_TRUE(api::convertFrameToBgra(*frame, bt2020.data()));
    for (const int code : {4, 9, 255}) {
        frame->color.matrix = media::YcbcrMatrix(code);
        ASSERT_TRUE(api::convertFrameToBgra(*frame, unlisted.data()));
        frame->color.matrix = media::YcbcrMatrix::Bt709;
        ASSERT_TRUE(api::convertFrameToBgra(*frame, bt709.data()));
        EXPECT_TRUE(unlisted == bt709) << "matrix code " << code;
        // Shows that the picture does tell the matrices apart; without this, the equality above
        // could hold for any matrix.
        EXPECT_FALSE(unlisted == bt2020) << "matrix code " << code;
    }
}

// Puts the widest vector level back when a test that forced one ends.
struct SimdLevelRestorer {
    ~SimdLevelRestorer() { media::resetSimdLevel(); }
};

// Each vector level of the native copy, and the scaled copy's fixed-point pixel, against the
// colour rule for every (Y, Cb, Cr) combination of each range and matrix.
TEST(BgraReference, FastPathsGiveTheColourRuleBytesForEveryEightBitSample)
{
    const media::ColorRange ranges[] = {media::ColorRange::Full, media::ColorRange::Limited,
                                        media::ColorRange::Unspecified};
    const media::YcbcrMatrix matrices[] = {media::YcbcrMatrix::Bt709, media::YcbcrMatrix::Bt601,
                                           media::YcbcrMatrix::Bt2020};
    const media::SimdLevel levels[] = {media::SimdLevel::Sse2, media::SimdLevel::Avx2};
    // A failing ASSERT returns from the test at once, so the reset hangs on the scope. Otherwise a
    // forced level would carry over into later tests.
    SimdLevelRestorer restore;
    for (const auto range : ranges) {
        for (const auto matrix : matrices) {
            const auto frame = everyCombination(range, matrix);
            const auto* tables = api::sdr8BitBgraTables(frame->color);
            ASSERT_NE(tables, nullptr);
            // Pairs exactly on a rounding boundary take the rule per pixel; they must stay rare.
            EXPECT_LT(tables->boundaryPairs, 1024u) << "range " << int(range) << " matrix " << int(matrix);
            std::cout << "range " << int(range) << " matrix " << int(matrix) << ": " << tables->boundaryPairs
                      << " pairs on a rounding boundary\n";
            // The expected bytes come from the core's own per-pixel colour rule, not from toRgb
            // above. This test shows that the fast paths agree with that rule; the first test ties
            // the copy to the matrix constants.
            const auto k = media::ycbcrCoefficients(media::PixelFormat::Nv12, range, matrix);
            const std::size_t pixels = std::size_t(frame->width) * frame->height;
            std::vector<std::uint8_t> expected(pixels * 4);
            std::vector<bool> seen(1u << 24);
            const std::uint8_t* chroma = frame->bytes.data() + pixels;
            for (std::uint32_t y = 0; y < frame->height; ++y) {
                for (std::uint32_t x = 0; x < frame->width; ++x) {
                    const std::uint8_t luma = frame->bytes[std::size_t(y) * frame->width + x];
                    const std::uint8_t* pair = chroma + std::size_t(y / 2) * frame->width + (x & ~1u);
                    const auto rgb =
                        media::ycbcrToDisplayRgb(luma / 255.0, pair[0] / 255.0, pair[1] / 255.0, frame->color, k);
                    std::uint8_t* out = &expected[(std::size_t(y) * frame->width + x) * 4];
                    out[0] = ruleByte(rgb[2]), out[1] = ruleByte(rgb[1]), out[2] = ruleByte(rgb[0]), out[3] = 255;
                    seen[(std::uint32_t(luma) << 16) | (std::uint32_t(pair[0]) << 8) | pair[1]] = true;
                }
            }
            // There are as many pixels as combinations, so every flag being set also means that
            // none occurs twice.
            ASSERT_EQ(std::count(seen.begin(), seen.end(), true), 1 << 24);

            // Call only with buffers that differ, since for equal ones the offset would lie past
            // the last pixel. Offset 10 means pixel 2, channel 2, which is red. The assertions
            // below evaluate it only when they fail.
            const auto firstDifference = [&](const std::vector<std::uint8_t>& bgra) {
                const auto at = std::mismatch(bgra.begin(), bgra.end(), expected.begin()).first - bgra.begin();
                const std::size_t pixel = std::size_t(at) / 4;
                const std::uint32_t x = std::uint32_t(pixel % frame->width), y = std::uint32_t(pixel / frame->width);
                const std::uint8_t* pair = chroma + std::size_t(y / 2) * frame->width + (x & ~1u);
                return testing::Message() << "range " << int(range) << " matrix " << int(matrix) << " first differs at Y "
                                          << int(frame->bytes[pixel]) << " Cb " << int(pair[0]) << " Cr "
                                          << int(pair[1]) << " channel " << at % 4;
            };
            std::vector<std::uint8_t> bgra(pixels * 4);
            for (const auto level : levels) {
                if (!media::forceSimdLevel(level))
                    continue; // this processor lacks the level; its kernel cannot run here
                // Wipes the result of the previous level, so pixels a kernel fails to write cannot
                // pass; their alpha would be 0 instead of 255.
                std::fill(bgra.begin(), bgra.end(), 0);
                ASSERT_TRUE(api::convertFrameToBgra(*frame, bgra.data()));
                ASSERT_TRUE(bgra == expected) << "level " << int(level) << ": " << firstDifference(bgra);
            }
            media::resetSimdLevel();
            // The scaled copy with identity maps takes the fixed-point pixel one at a time.
            std::fill(bgra.begin(), bgra.end(), 0);
            ASSERT_TRUE(api::convertFrameToBgraScaled(*frame, bgra.data(), frame->width, frame->height));
            ASSERT_TRUE(bgra == expected) << "scaled: " << firstDifference(bgra);
        }
    }
}

} // namespace
