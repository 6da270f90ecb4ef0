/*
 * Checks the copy of a decoded NV12 or P010 frame into a packed NV12 buffer: placement, scaling,
 * colour conversion and refusals. Full-range BT.709 pictures are compared with the source samples
 * themselves, while the broad conversion tests compare with referenceConvertedCopy, a slow scalar
 * model of the rule. copyOf runs the copy at the vector level in force; expectEveryLevelGives
 * forces SSE2 and AVX2 in turn and resets the level afterwards. Random input comes from fixed
 * seeds, so a failure repeats on the next run.
 */
#include "FrameTestPictures.h"

#include "media/ColorConversion.h"
#include "media/FrameGeometry.h"
#include "media/Nv12ScaledCopy.h"
#include "media/SimdLevel.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

using media::PixelFormat;
using tavrin::test::patternFrame;

// Holds a packed NV12 result: width × height luma bytes, then half as many rows of interleaved Cb
// and Cr, also width bytes each. There is no padding, so the width must be even for the pairs to
// fit.
struct Copy {
    uint32_t width, height;
    std::vector<uint8_t> bytes;

    uint8_t luma(uint32_t x, uint32_t y) const { return bytes[size_t(y) * width + x]; }
    // Takes x and y in chroma samples, half the luma coordinates, and component 0 for Cb or 1 for
    // Cr. In a 96x40 copy, chroma(8, 1, 1) reads byte 3840 + 96 + 16 + 1 = 3953.
    uint8_t chroma(uint32_t x, uint32_t y, int component) const
    {
        return bytes[size_t(width) * height + size_t(y) * width + 2 * x + component];
    }
};

// The buffer starts as 0x55, which is neither letterbox black (0) nor neutral chroma (128), so a
// byte the copy leaves unwritten shows in the tests on flat pictures. A refused copy is recorded
// as a failure, but the caller still gets the buffer.
Copy copyOf(const media::DecodedFrame& frame, uint32_t width, uint32_t height)
{
    Copy copy{width, height, std::vector<uint8_t>(*media::nv12FrameSize(width, height), 0x55)};
    EXPECT_TRUE(media::copyFrameToNv12(frame, copy.bytes, width, height));
    return copy;
}

// The rectangle where the copy is not letterbox black.
struct Content {
    uint32_t x0, y0, width, height;
    bool operator==(const Content&) const = default;
};

// Finds the bounding box of non-zero luma, so the picture itself must have no black edge. In an
// all-black copy the minima stay above the maxima and the unsigned sizes wrap, which matches no
// expected rectangle.
Content contentOf(const Copy& copy)
{
    uint32_t minX = copy.width, minY = copy.height, maxX = 0, maxY = 0;
    for (uint32_t y = 0; y < copy.height; ++y)
        for (uint32_t x = 0; x < copy.width; ++x)
            if (copy.luma(x, y) != 0) {
                minX = std::min(minX, x), minY = std::min(minY, y);
                maxX = std::max(maxX, x), maxY = std::max(maxY, y);
            }
    return {minX, minY, maxX - minX + 1, maxY - minY + 1};
}

// The matrix is fixed to BT.709, so the range alone decides whether the copy has to convert the
// samples.
media::DecodedFrame flatFrame(uint32_t width, uint32_t height, uint8_t luma, media::ColorRange range)
{
    media::DecodedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.stride = int32_t(media::roundUpToEven(width));
    frame.color.range = range;
    frame.color.matrix = media::YcbcrMatrix::Bt709;
    // The order matters: every byte first becomes neutral chroma, then the luma plane is
    // overwritten.
    frame.bytes.assign(*media::nv12FrameSize(width, height), 128);
    std::fill_n(frame.bytes.begin(), size_t(frame.stride) * height, luma);
    return frame;
}

TEST(Nv12ScaledCopy, ScalesDownToFitCentredAndNeverEnlarges)
{
    struct Case {
        uint32_t sourceWidth, sourceHeight, width, height;
        Content content;
    };
    // The scale is the smaller of the two ratios, capped at 1. For 1179x2556 into 720x720 it is
    // 720 / 2556 = 0.2817, so the width is 332.1, rounded to 332, and the left border is (720 -
    // 332) / 2 = 194.
    const Case cases[] = {{1920, 1080, 1280, 720, {0, 0, 1280, 720}},
                          {1920, 1080, 1280, 1280, {0, 280, 1280, 720}},
                          {1920, 1080, 2560, 1440, {320, 180, 1920, 1080}},
                          {1179, 2556, 720, 720, {194, 0, 332, 720}}};
    for (const auto& c : cases) {
        const auto copy = copyOf(flatFrame(c.sourceWidth, c.sourceHeight, 200, media::ColorRange::Full), c.width, c.height);
        EXPECT_EQ(contentOf(copy), c.content) << c.sourceWidth << "x" << c.sourceHeight << " into " << c.width << "x"
                                              << c.height;
        // Letterbox: black luma, neutral chroma everywhere.
        for (uint32_t y = 0; y < c.height / 2; ++y)
            for (uint32_t x = 0; x < c.width / 2; ++x)
                ASSERT_EQ(copy.chroma(x, y, 0), 128);
    }
}

TEST(Nv12ScaledCopy, PlainPictureOfTheSameSizeIsCopiedExactly)
{
    auto frame = patternFrame(64, 36, PixelFormat::Nv12);
    frame.color.matrix = media::YcbcrMatrix::Bt709;
    // The 32 spare columns and 4 spare rows are split evenly, which puts the picture at (16, 2) in
    // luma and (8, 1) in chroma samples.
    const auto copy = copyOf(frame, 96, 40);
    for (uint32_t y = 0; y < 36; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(copy.luma(16 + x, 2 + y), tavrin::test::lumaPattern(x, y));
    for (uint32_t y = 0; y < 18; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            ASSERT_EQ(copy.chroma(8 + x, 1 + y, 0), tavrin::test::cbPattern(x, y));
            ASSERT_EQ(copy.chroma(8 + x, 1 + y, 1), tavrin::test::crPattern(x, y));
        }
}

TEST(Nv12ScaledCopy, PlainPictureScaledTakesTheNearestSamples)
{
    const auto frame = patternFrame(101, 77, PixelFormat::Nv12);
    const auto copy = copyOf(frame, 40, 30);
    const uint32_t w = 38, h = 30; // lround(101 × 30/77) = 39, rounded down to even
    const double scale = std::min(40.0 / 101, 30.0 / 77);
    ASSERT_EQ(uint32_t(std::lround(101 * scale)) & ~1u, w);
    ASSERT_EQ(uint32_t(std::lround(77 * scale)) & ~1u, h);
    // Offsets are rounded down to even so that each 2x2 luma block stays on one chroma pair. Here
    // (40 - 38) / 2 = 1 becomes 0, and both spare columns lie on the right.
    const uint32_t x0 = ((40 - w) / 2) & ~1u, y0 = ((30 - h) / 2) & ~1u;
    // Integer division picks the source column: i = 37 reads 101 * 37 / 38 = 98.
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i)
            ASSERT_EQ(copy.luma(x0 + i, y0 + j), tavrin::test::lumaPattern(std::min(101 * i / w, 100u), std::min(77 * j / h, 76u)));
    for (uint32_t j = 0; j < h / 2; ++j)
        for (uint32_t i = 0; i < w / 2; ++i) {
            // Chroma is scaled on its own grid of 51x39 pairs, not taken from the chosen luma
            // position. The last pair, i = 18, reads column 18 * 51 / 19 = 48, where the
            // converting rule in referenceConvertedCopy would use 101 * 36 / 38 / 2 = 47.
            const uint32_t xc = std::min(i * 51 / (w / 2), 50u), yc = std::min(j * 39 / (h / 2), 38u);
            ASSERT_EQ(copy.chroma(x0 / 2 + i, y0 / 2 + j, 0), tavrin::test::cbPattern(xc, yc));
            ASSERT_EQ(copy.chroma(x0 / 2 + i, y0 / 2 + j, 1), tavrin::test::crPattern(xc, yc));
        }
}

TEST(Nv12ScaledCopy, LimitedRangeIsConvertedToFullRange)
{
    // Source and destination have the same size, so there is no border and each 0 must come from
    // converting luma 16.
    const auto copy = copyOf(flatFrame(64, 64, 16, media::ColorRange::Limited), 64, 64);
    for (uint8_t value : copy.bytes)
        ASSERT_TRUE(value == 0 || value == 128);
    const auto white = copyOf(flatFrame(64, 64, 235, media::ColorRange::Limited), 64, 64);
    EXPECT_EQ(white.luma(10, 10), 255);
    EXPECT_EQ(white.chroma(3, 3, 0), 128);
}

// Works out the expected values with media::ycbcrToDisplayRgb and checks the top-left luma sample
// and the Cb of each 2x2 block. Cr is left to the tests that use referenceConvertedCopy.
TEST(Nv12ScaledCopy, ConvertedPixelsFollowTheDisplayRule)
{
    for (auto format : {PixelFormat::Nv12, PixelFormat::P010}) {
        auto frame = patternFrame(32, 16, format, media::ColorRange::Limited);
        frame.color.matrix = media::YcbcrMatrix::Bt601;
        const auto copy = copyOf(frame, 32, 16);
        const auto k = media::ycbcrCoefficients(format, frame.color.range, frame.color.matrix);
        const double container = format == PixelFormat::P010 ? 65535.0 : 255.0;
        // The display rule takes samples as fractions of the whole container. A P010 pattern value
        // sits six bits up, so 100 counts as 100 * 64 / 65535 = 0.0977.
        const double scale = format == PixelFormat::P010 ? 64.0 : 1.0;
        const auto rgbAt = [&](uint32_t x, uint32_t y) {
            return media::ycbcrToDisplayRgb(tavrin::test::lumaPattern(x, y) * scale / container,
                                            tavrin::test::cbPattern(x / 2, y / 2) * scale / container,
                                            tavrin::test::crPattern(x / 2, y / 2) * scale / container, frame.color, k);
        };
        for (uint32_t y = 0; y < 16; y += 2)
            for (uint32_t x = 0; x < 32; x += 2) {
                const auto rgb = rgbAt(x, y);
                // The weights are those of BT.709 although the source is BT.601, because the
                // copy's output has one fixed colour space.
                ASSERT_EQ(copy.luma(x, y), std::lround(255 * (0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2])));
                media::Rgb mean{};
                // The four pixels share one chroma pair but have their own luma, so the expected
                // Cb comes from the mean of their colours, not from the top-left pixel.
                for (auto [dx, dy] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}})
                    for (int c = 0; c < 3; ++c)
                        mean[c] += rgbAt(x + dx, y + dy)[c] / 4;
                const long cb = std::clamp(std::lround(255 * (-0.114572 * mean[0] - 0.385428 * mean[1] + 0.5 * mean[2]) + 128), 0L, 255L);
                // A tolerance of 0 demands the exact value.
                ASSERT_NEAR(copy.chroma(x / 2, y / 2, 0), cb, 0) << x << "," << y;
            }
    }
}

// The converting copy as the rule reads, pixel by pixel with no tables and no shortcuts.
std::vector<uint8_t> referenceConvertedCopy(const media::DecodedFrame& frame, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out(*media::nv12FrameSize(width, height));
    std::fill_n(out.begin(), size_t(width) * height, 0);
    std::fill(out.begin() + ptrdiff_t(width) * height, out.end(), 128);
    const double scale = std::min({double(width) / frame.width, double(height) / frame.height, 1.0});
    // Rounds to the nearest whole size, then down to even, but not below one block: a 1x1 source
    // in a 2x2 destination gives 1, then 0, then 2, so its single pixel fills the block.
    const auto extent = [&](uint32_t source, uint32_t limit) {
        const auto e = uint32_t(std::clamp<long>(std::lround(source * scale), 1, long(limit)));
        return std::max<uint32_t>(e & ~1u, 2);
    };
    const uint32_t w = extent(frame.width, width), h = extent(frame.height, height);
    const uint32_t x0 = ((width - w) / 2) & ~1u, y0 = ((height - h) / 2) & ~1u;
    const auto planes = *media::locateFramePlanes(frame);
    const uint32_t sample = media::bytesPerSample(frame.pixelFormat);
    const double container = sample == 2 ? 65535.0 : 255.0;
    // P010 words are read low byte first with all 16 bits, so noise in the lowest six bits counts
    // too.
    const auto read = [&](const uint8_t* at) {
        return sample == 2 ? (at[0] | at[1] << 8) / container : at[0] / container;
    };
    const auto k = media::ycbcrCoefficients(frame.pixelFormat, frame.color.range, frame.color.matrix);
    const auto quantised = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    // Maps a destination pixel to a source pixel, then takes the chroma pair that covers that
    // pixel: xs / 2 picks the pair, and each pair is two samples wide.
    const auto rgbAt = [&](uint32_t i, uint32_t j) {
        const uint64_t xs = std::min<uint64_t>(uint64_t(frame.width) * i / w, frame.width - 1);
        const uint64_t ys = std::min<uint64_t>(uint64_t(frame.height) * j / h, frame.height - 1);
        const uint8_t* pair = planes.chroma + ys / 2 * planes.stride + xs / 2 * 2 * sample;
        return media::ycbcrToDisplayRgb(read(planes.luma + ys * planes.stride + xs * sample), read(pair), read(pair + sample),
                                        frame.color, k);
    };
    for (uint32_t j = 0; j < h; j += 2)
        for (uint32_t i = 0; i < w; i += 2) {
            const media::Rgb rgb[4] = {rgbAt(i, j), rgbAt(i + 1, j), rgbAt(i, j + 1), rgbAt(i + 1, j + 1)};
            media::Rgb mean{};
            // n walks the block row by row: n / 2 is the row and n % 2 the column.
            for (uint32_t n = 0; n < 4; ++n) {
                const auto& c = rgb[n];
                out[size_t(y0 + j + n / 2) * width + x0 + i + n % 2] =
                    quantised(255 * (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]));
            }
            // The colours are averaged before any rounding; only the finished Cb and Cr are
            // quantised.
            for (int c = 0; c < 3; ++c)
                mean[c] = (rgb[0][c] + rgb[1][c] + rgb[2][c] + rgb[3][c]) / 4.0;
            // x0 + i is even, so it is also the byte offset of the block's Cb within the chroma
            // row, and Cr follows it.
            uint8_t* to = out.data() + size_t(width) * height + size_t(y0 + j) / 2 * width + x0 + i;
            to[0] = quantised(255 * (-0.114572 * mean[0] - 0.385428 * mean[1] + 0.5 * mean[2]) + 128);
            to[1] = quantised(255 * (0.5 * mean[0] - 0.454153 * mean[1] - 0.045847 * mean[2]) + 128);
        }
    return out;
}

struct Colour {
    media::ColorRange range;
    media::YcbcrMatrix matrix;
};
// Full-range BT.709 is not among these, since the plain tests expect it to be copied sample for
// sample. One test picks entries 0 and 2 by index, so their places matter.
constexpr Colour convertedColours[] = {{media::ColorRange::Limited, media::YcbcrMatrix::Bt709},
                                       {media::ColorRange::Limited, media::YcbcrMatrix::Bt601},
                                       {media::ColorRange::Full, media::YcbcrMatrix::Bt2020},
                                       {media::ColorRange::Unspecified, media::YcbcrMatrix::Unspecified}};

// The unscaled copy of a frame at every vector level the processor has, into a destination of
// the frame's size unless another is given.
void expectEveryLevelGives(const media::DecodedFrame& frame, const std::vector<uint8_t>& expected,
                           uint32_t width = 0, uint32_t height = 0)
{
    // The default takes the frame's own size, which must then be even, because the copy refuses
    // odd destinations.
    width = width ? width : frame.width;
    height = height ? height : frame.height;
    // Resets the level on every way out: a failed ASSERT returns from the function at once and
    // would otherwise leave the forced level on for later tests.
    struct Restore {
        ~Restore() { media::resetSimdLevel(); }
    } restore;
    for (const auto level : {media::SimdLevel::Sse2, media::SimdLevel::Avx2}) {
        if (!media::forceSimdLevel(level))
            continue; // the processor lacks this level
        std::vector<uint8_t> copy(expected.size());
        ASSERT_TRUE(media::copyFrameToNv12(frame, copy, width, height));
        // Used only in the failure text. An index below width * height lies in luma, a higher one
        // in chroma.
        const auto differs = std::mismatch(copy.begin(), copy.end(), expected.begin()).first - copy.begin();
        ASSERT_TRUE(copy == expected) << "level " << int(level) << " colour " << int(frame.color.range) << "/"
                                      << int(frame.color.matrix) << " first differs at byte " << differs;
    }
}

// Every (Y, Cb, Cr) of 8 bits, in blocks that repeat and blocks that do not: pair p fills the
// 64 blocks from 64 p on, each with four consecutive luma values.
TEST(Nv12ScaledCopy, EveryEightBitSampleCombinationConvertsAsTheRuleSays)
{
    // 4096 x 4096 pixels make 4,194,304 blocks, which is 65,536 chroma pairs times 64 blocks, so
    // each of the 2^24 combinations occurs exactly once.
    constexpr uint32_t side = 4096;
    media::DecodedFrame frame;
    frame.width = frame.height = side;
    frame.stride = int32_t(side);
    frame.bytes.resize(*media::nv12FrameSize(side, side));
    for (uint32_t block = 0; block < side * side / 4; ++block) {
        const uint32_t bx = block % (side / 2), by = block / (side / 2);
        // Block 130, for example, gives pair 2 and lumas 8: it holds luma 8 to 11 with Cb 0 and Cr
        // 2.
        const uint32_t pair = block / 64, lumas = (block % 64) * 4;
        for (uint32_t n = 0; n < 4; ++n)
            frame.bytes[size_t(2 * by + n / 2) * side + 2 * bx + n % 2] = uint8_t(lumas + n);
        frame.bytes[size_t(side) * side + size_t(by) * side + 2 * bx] = uint8_t(pair >> 8);
        frame.bytes[size_t(side) * side + size_t(by) * side + 2 * bx + 1] = uint8_t(pair);
    }
    // One limited-range and one full-range colour run here; the tests below go through all four.
    for (const auto& colour : {convertedColours[0], convertedColours[2]}) {
        frame.color.range = colour.range;
        frame.color.matrix = colour.matrix;
        const auto expected = referenceConvertedCopy(frame, side, side);
        expectEveryLevelGives(frame, expected);
    }
}

// Unscaled blocks whose four luma samples and chroma pair are drawn at random, and blocks near
// the edges of the colour space (saturated chroma under dark and bright luma), where some of R,
// G and B are clamped: the block answers for the chroma pair must hold for any four lumas.
TEST(Nv12ScaledCopy, UnscaledBlocksOfAnyFourLumaSamplesEqualTheRule)
{
    constexpr uint32_t side = 1024;
    std::mt19937 random(57);
    media::DecodedFrame frame;
    frame.width = frame.height = side;
    frame.stride = int32_t(side);
    frame.bytes.resize(*media::nv12FrameSize(side, side));
    const size_t lumaBytes = size_t(side) * side;
    for (size_t i = 0; i < frame.bytes.size(); ++i) {
        const uint32_t value = random();
        // The upper half of the picture draws luma and chroma from the extremes.
        const bool extreme = (i < lumaBytes ? i : (i - lumaBytes) * 2) < lumaBytes / 2;
        // Extreme bytes lie in 1 to 39 or 217 to 255: 83 is odd and gives 3, 84 is even and gives
        // 255 - 4 = 251. A chroma index is doubled for the test above because its plane is half
        // the size of luma, which lines up the two upper halves.
        frame.bytes[i] = extreme ? uint8_t(value % 2 ? value % 40 : 255 - value % 40) : uint8_t(value);
    }
    for (const auto& colour : convertedColours) {
        frame.color.range = colour.range;
        frame.color.matrix = colour.matrix;
        expectEveryLevelGives(frame, referenceConvertedCopy(frame, side, side));
    }
}

// Screen-like content: runs of the same group of pixels along a row, and row pairs that repeat
// the pair above, whose bytes the copy may take from its neighbours. The groups are random (some
// of them clamped or near a rounding boundary, so converted by the rule), the width leaves a
// tail, the rows have padding and the destination a border.
TEST(Nv12ScaledCopy, UnscaledRepeatedGroupsEqualTheRule)
{
    // 1030 is 128 groups of 8 plus a tail of 6 pixels, and the stride adds 10 bytes of padding to
    // each row.
    constexpr uint32_t width = 1030, height = 520, stride = 1040, group = 8;
    std::mt19937 random(5757);
    const auto sample = [&](bool extreme) {
        const uint32_t value = random();
        return extreme ? uint8_t(value % 2 ? value % 40 : 255 - value % 40) : uint8_t(value);
    };
    // A group is 8 pixels wide and 2 rows high, so its 8 chroma bytes are the 4 pairs of those
    // pixels.
    struct Group {
        uint8_t top[group], bottom[group], cbCr[group];
    };
    std::vector<Group> pool(4096);
    for (size_t n = 0; n < pool.size(); ++n) {
        const bool extreme = n % 2 == 0;
        for (uint32_t i = 0; i < group; ++i)
            pool[n].top[i] = sample(extreme), pool[n].bottom[i] = sample(extreme), pool[n].cbCr[i] = sample(extreme);
    }
    media::DecodedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.stride = int32_t(stride);
    frame.bytes.assign(size_t(stride) * height * 3 / 2, 0);
    uint8_t* chroma = frame.bytes.data() + size_t(stride) * height;
    for (uint32_t j = 0; j < height; j += 2) {
        uint8_t* top = frame.bytes.data() + size_t(j) * stride;
        // The first row pair has nothing above it to copy. A repeat takes both luma rows and the
        // chroma row, so whole 2x2 blocks come back unchanged.
        if (j > 0 && random() % 2 == 0) {
            std::copy_n(top - 2 * stride, 2 * stride, top);
            std::copy_n(chroma + size_t(j / 2 - 1) * stride, stride, chroma + size_t(j / 2) * stride);
            continue;
        }
        for (uint32_t x = 0; x < width;) {
            const Group& g = pool[random() % pool.size()];
            // One group is repeated 1 to 6 times, for 8 to 48 pixels. The loops stop at width,
            // which cuts the last group short and keeps the padding at 0.
            for (uint32_t run = 1 + random() % 6; run > 0 && x < width; --run, x += group)
                for (uint32_t i = 0; i < group && x + i < width; ++i) {
                    top[x + i] = g.top[i];
                    top[stride + x + i] = g.bottom[i];
                    chroma[size_t(j / 2) * stride + x + i] = g.cbCr[i];
                }
        }
    }
    for (const auto& colour : convertedColours) {
        frame.color.range = colour.range;
        frame.color.matrix = colour.matrix;
        // The larger destination does not scale the frame, as the scale is capped at 1. Its border
        // is 10 / 2 = 5, rounded down to 4 on the left and top, which leaves 6 on the right and
        // bottom.
        for (const auto& [w, h] : {std::pair{width, height}, {width + 10, height + 10}})
            expectEveryLevelGives(frame, referenceConvertedCopy(frame, w, h), w, h);
    }
}

TEST(Nv12ScaledCopy, ConvertedCopiesOfOddSizesStridesAndPaddingEqualTheRule)
{
    std::mt19937 random(11);
    struct Case {
        uint32_t width, height, lumaRows, destinationWidth, destinationHeight;
    };
    // A lumaRows above the height puts spare rows between the planes. 130x66 into 66x130 scales by
    // 66 / 130, so the height is 33.51, rounded to 34.
    const Case cases[] = {{101, 77, 0, 40, 30},   {101, 77, 80, 102, 78}, {7, 5, 0, 8, 6},    {1, 1, 0, 2, 2},
                          {64, 36, 48, 64, 36},  {33, 65, 0, 64, 64},    {130, 66, 72, 66, 130}, {3, 9, 0, 200, 100}};
    for (auto format : {PixelFormat::Nv12, PixelFormat::P010})
        for (const auto& c : cases)
            for (const auto& colour : convertedColours) {
                // Only the layout of patternFrame is used: the loop below overwrites every byte,
                // padding included. Runs of 97 bytes hold 80, 120 or 160, with about a quarter of
                // the bytes replaced by noise.
                auto frame = patternFrame(c.width, c.height, format, colour.range, c.lumaRows);
                frame.color.matrix = colour.matrix;
                // Flat runs (repeated blocks) broken by noise.
                for (size_t i = 0; i < frame.bytes.size(); ++i)
                    frame.bytes[i] = random() % 4 == 0 ? uint8_t(random()) : uint8_t(0x50 + i / 97 % 3 * 40);
                const auto copy = copyOf(frame, c.destinationWidth, c.destinationHeight);
                ASSERT_TRUE(copy.bytes == referenceConvertedCopy(frame, c.destinationWidth, c.destinationHeight))
                    << c.width << "x" << c.height << " into " << c.destinationWidth << "x" << c.destinationHeight;
            }
}

TEST(Nv12ScaledCopy, RefusesBadRequestsAndFrames)
{
    const auto frame = flatFrame(64, 64, 100, media::ColorRange::Full);
    // Large enough for every size in the list, so a refusal comes from the size itself and not
    // from a short buffer.
    std::vector<uint8_t> destination(*media::nv12FrameSize(8194, 8194), 7);
    // Each pair breaks one rule on one side: odd, zero or too large. 8194 is even, so only its
    // magnitude can be the reason.
    const std::pair<uint32_t, uint32_t> sizes[] = {{63, 64}, {64, 63}, {0, 64}, {64, 0}, {8194, 64}, {64, 8194}};
    for (auto [w, h] : sizes)
        EXPECT_FALSE(media::copyFrameToNv12(frame, destination, w, h)) << w << "x" << h;
    // One byte short. The refusal must come before anything is written, which the untouched 7s
    // prove.
    std::vector<uint8_t> small(*media::nv12FrameSize(64, 64) - 1, 7);
    EXPECT_FALSE(media::copyFrameToNv12(frame, small, 64, 64));
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == 7; }));

    // A 64x64 NV12 picture needs 6144 bytes, so 100 cannot hold its planes.
    auto broken = frame;
    broken.bytes.resize(100);
    EXPECT_FALSE(media::copyFrameToNv12(broken, destination, 64, 64));
    // The size is valid, but the picture exists only as a shared texture, with no bytes in memory
    // to copy from.
    media::DecodedFrame gpuOnly;
    gpuOnly.width = gpuOnly.height = 64;
    gpuOnly.sharedTexture = std::make_shared<media::SharedTexture>(media::SharedTexture{5, 64, 64, PixelFormat::Nv12});
    EXPECT_FALSE(media::copyFrameToNv12(gpuOnly, destination, 64, 64));
    EXPECT_FALSE(media::copyFrameToNv12(media::DecodedFrame{}, destination, 64, 64));
}

} // namespace
