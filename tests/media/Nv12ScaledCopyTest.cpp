#include "FrameTestPictures.h"

#include "media/ColorConversion.h"
#include "media/FrameGeometry.h"
#include "media/Nv12ScaledCopy.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using media::PixelFormat;
using tavrin::test::patternFrame;

struct Copy {
    uint32_t width, height;
    std::vector<uint8_t> bytes;

    uint8_t luma(uint32_t x, uint32_t y) const { return bytes[size_t(y) * width + x]; }
    uint8_t chroma(uint32_t x, uint32_t y, int component) const
    {
        return bytes[size_t(width) * height + size_t(y) * width + 2 * x + component];
    }
};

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

media::DecodedFrame flatFrame(uint32_t width, uint32_t height, uint8_t luma, media::ColorRange range)
{
    media::DecodedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.stride = int32_t(media::roundUpToEven(width));
    frame.color.range = range;
    frame.color.matrix = media::YcbcrMatrix::Bt709;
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
    const uint32_t x0 = ((40 - w) / 2) & ~1u, y0 = ((30 - h) / 2) & ~1u;
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i)
            ASSERT_EQ(copy.luma(x0 + i, y0 + j), tavrin::test::lumaPattern(std::min(101 * i / w, 100u), std::min(77 * j / h, 76u)));
    for (uint32_t j = 0; j < h / 2; ++j)
        for (uint32_t i = 0; i < w / 2; ++i) {
            const uint32_t xc = std::min(i * 51 / (w / 2), 50u), yc = std::min(j * 39 / (h / 2), 38u);
            ASSERT_EQ(copy.chroma(x0 / 2 + i, y0 / 2 + j, 0), tavrin::test::cbPattern(xc, yc));
            ASSERT_EQ(copy.chroma(x0 / 2 + i, y0 / 2 + j, 1), tavrin::test::crPattern(xc, yc));
        }
}

TEST(Nv12ScaledCopy, LimitedRangeIsConvertedToFullRange)
{
    const auto copy = copyOf(flatFrame(64, 64, 16, media::ColorRange::Limited), 64, 64);
    for (uint8_t value : copy.bytes)
        ASSERT_TRUE(value == 0 || value == 128);
    const auto white = copyOf(flatFrame(64, 64, 235, media::ColorRange::Limited), 64, 64);
    EXPECT_EQ(white.luma(10, 10), 255);
    EXPECT_EQ(white.chroma(3, 3, 0), 128);
}

TEST(Nv12ScaledCopy, ConvertedPixelsFollowTheDisplayRule)
{
    for (auto format : {PixelFormat::Nv12, PixelFormat::P010}) {
        auto frame = patternFrame(32, 16, format, media::ColorRange::Limited);
        frame.color.matrix = media::YcbcrMatrix::Bt601;
        const auto copy = copyOf(frame, 32, 16);
        const auto k = media::ycbcrCoefficients(format, frame.color.range, frame.color.matrix);
        const double container = format == PixelFormat::P010 ? 65535.0 : 255.0;
        const double scale = format == PixelFormat::P010 ? 64.0 : 1.0;
        const auto rgbAt = [&](uint32_t x, uint32_t y) {
            return media::ycbcrToDisplayRgb(tavrin::test::lumaPattern(x, y) * scale / container,
                                            tavrin::test::cbPattern(x / 2, y / 2) * scale / container,
                                            tavrin::test::crPattern(x / 2, y / 2) * scale / container, frame.color, k);
        };
        for (uint32_t y = 0; y < 16; y += 2)
            for (uint32_t x = 0; x < 32; x += 2) {
                const auto rgb = rgbAt(x, y);
                ASSERT_EQ(copy.luma(x, y), std::lround(255 * (0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2])));
                media::Rgb mean{};
                for (auto [dx, dy] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}})
                    for (int c = 0; c < 3; ++c)
                        mean[c] += rgbAt(x + dx, y + dy)[c] / 4;
                const long cb = std::clamp(std::lround(255 * (-0.114572 * mean[0] - 0.385428 * mean[1] + 0.5 * mean[2]) + 128), 0L, 255L);
                ASSERT_NEAR(copy.chroma(x / 2, y / 2, 0), cb, 0) << x << "," << y;
            }
    }
}

TEST(Nv12ScaledCopy, RefusesBadRequestsAndFrames)
{
    const auto frame = flatFrame(64, 64, 100, media::ColorRange::Full);
    std::vector<uint8_t> destination(*media::nv12FrameSize(8194, 8194), 7);
    const std::pair<uint32_t, uint32_t> sizes[] = {{63, 64}, {64, 63}, {0, 64}, {64, 0}, {8194, 64}, {64, 8194}};
    for (auto [w, h] : sizes)
        EXPECT_FALSE(media::copyFrameToNv12(frame, destination, w, h)) << w << "x" << h;
    std::vector<uint8_t> small(*media::nv12FrameSize(64, 64) - 1, 7);
    EXPECT_FALSE(media::copyFrameToNv12(frame, small, 64, 64));
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == 7; }));

    auto broken = frame;
    broken.bytes.resize(100);
    EXPECT_FALSE(media::copyFrameToNv12(broken, destination, 64, 64));
    media::DecodedFrame gpuOnly;
    gpuOnly.width = gpuOnly.height = 64;
    gpuOnly.sharedTexture = std::make_shared<media::SharedTexture>(media::SharedTexture{5, 64, 64, PixelFormat::Nv12});
    EXPECT_FALSE(media::copyFrameToNv12(gpuOnly, destination, 64, 64));
    EXPECT_FALSE(media::copyFrameToNv12(media::DecodedFrame{}, destination, 64, 64));
}

} // namespace
