/*
 * Checks frame rotation against a plain rule for where one sample lands after a number of
 * clockwise quarter turns. Whole frames are filled with position-dependent patterns, rotated in
 * place, and looked up sample by sample through that rule. Single planes of random bytes are
 * rotated twice, by media::rotatePlane and by a simple loop over the same rule, and the two
 * buffers must match. The rest covers turns that change nothing, strides and allocated heights
 * larger than the picture, and frames that must be refused unchanged.
 */
#include "FrameTestPictures.h"

#include "media/FrameGeometry.h"
#include "media/FrameRotation.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using media::PixelFormat;
using tavrin::test::patternFrame;

// P010 keeps its ten bits at the top of a little-endian 16-bit word: bytes 0x40 0x01 form 0x0140,
// and shifting by 6 gives 5.
uint32_t sampleAt(const media::DecodedFrame& frame, size_t offset)
{
    if (frame.pixelFormat == PixelFormat::P010)
        return uint32_t(frame.bytes[offset] | (frame.bytes[offset + 1] << 8)) >> 6;
    return frame.bytes[offset];
}

// Where the source sample (x, y) of a w × h plane lands after t clockwise quarter turns.
std::pair<uint32_t, uint32_t> rotatedPosition(uint32_t t, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    // The result is column, then row, while w and h stay those of the source. In a 7x5 plane one
    // turn sends (0, 0) to (4, 0), so the top left becomes the top right.
    switch (t) {
    case 1: return {h - 1 - y, x};
    case 2: return {w - 1 - x, h - 1 - y};
    case 3: return {y, w - 1 - x};
    default: return {x, y};
    }
}

// Takes the size before the turn, because it walks the source positions and looks each one up in
// the rotated frame. A failed ASSERT leaves this helper but not the calling test.
void expectRotated(const media::DecodedFrame& rotated, uint32_t turns, uint32_t width, uint32_t height)
{
    const uint32_t sample = media::bytesPerSample(rotated.pixelFormat);
    const size_t stride = size_t(rotated.stride);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto [c, r] = rotatedPosition(turns, x, y, width, height);
            ASSERT_EQ(sampleAt(rotated, r * stride + c * sample), tavrin::test::lumaPattern(x, y) % 1024);
        }
    const uint32_t cw = uint32_t(media::halfRoundedUp(width)), ch = uint32_t(media::halfRoundedUp(height));
    // A rotated frame has no spare luma rows, so chroma must begin right after its visible height.
    const size_t chroma = size_t(rotated.height) * stride;
    for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x) {
            // Chroma turns on its own grid, half the size rounded up: 4x3 pairs for a 7x5 picture.
            // A pair moves as one unit, with Cb still in front of Cr.
            const auto [c, r] = rotatedPosition(turns, x, y, cw, ch);
            ASSERT_EQ(sampleAt(rotated, chroma + r * stride + 2 * c * sample), tavrin::test::cbPattern(x, y));
            ASSERT_EQ(sampleAt(rotated, chroma + r * stride + (2 * c + 1) * sample), tavrin::test::crPattern(x, y));
        }
}

TEST(FrameRotation, EveryTurnOfOddAndEvenSizesInBothFormats)
{
    // The sizes cover odd sides, a plane wider than 128 samples, and a single pixel whose chroma
    // is one pair.
    for (auto format : {PixelFormat::Nv12, PixelFormat::P010})
        for (auto [w, h] : {std::pair{7u, 5u}, std::pair{130u, 66u}, std::pair{1u, 1u}})
            for (uint32_t turns = 1; turns < 4; ++turns) {
                auto frame = patternFrame(w, h, format);
                ASSERT_TRUE(media::rotateFrame(frame, turns));
                const bool swaps = turns % 2 == 1;
                EXPECT_EQ(frame.width, swaps ? h : w);
                EXPECT_EQ(frame.height, swaps ? w : h);
                // The new stride is the new width rounded up to even: 7x5 after one turn is 5
                // wide, giving 6 bytes in NV12 and 12 in P010.
                EXPECT_EQ(frame.stride, int32_t(media::roundUpToEven(frame.width) * media::bytesPerSample(format)));
                expectRotated(frame, turns, w, h);
            }
}

// Sample by sample, the way the rule reads; the blocked rotation must agree with it on every
// size around its block and tile edges, padded strides and every sample width.
void rotatePlaneOneByOne(uint32_t turns, const uint8_t* source, uint8_t* destination, uint32_t width,
                         uint32_t height, size_t sourceStride, size_t destinationStride, uint32_t sampleBytes)
{
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto [c, r] = rotatedPosition(turns, x, y, width, height);
            // The bytes inside a sample keep their order; the sample moves as a whole.
            for (uint32_t b = 0; b < sampleBytes; ++b)
                destination[r * destinationStride + size_t(c) * sampleBytes + b] =
                    source[y * sourceStride + size_t(x) * sampleBytes + b];
        }
}

TEST(FrameRotation, BlockedPlaneRotationEqualsTheSampleRule)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    const uint32_t sizes[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 67, 130};
    for (uint32_t sampleBytes : {1u, 2u, 3u, 4u})
        for (uint32_t width : sizes)
            for (uint32_t height : sizes)
                for (uint32_t turns = 0; turns < 4; ++turns) {
                    // Adds 0, 5 or 10 bytes of row padding depending on the width, so the stride
                    // is not always the row size.
                    const size_t sourceStride = size_t(width) * sampleBytes + (width % 3) * 5;
                    std::vector<uint8_t> source(sourceStride * height);
                    // The padding is random as well, so reading into it would very likely show up
                    // as a mismatch.
                    for (auto& byte : source)
                        byte = uint8_t(random());
                    const bool swaps = turns % 2 == 1;
                    const uint32_t outWidth = swaps ? height : width, outHeight = swaps ? width : height;
                    const size_t destinationStride = size_t(outWidth) * sampleBytes + 3;
                    // Both buffers start with the same fill, which the simple loop leaves in the 3
                    // padding bytes of each row. Comparing the whole buffers therefore also
                    // catches writes outside the picture.
                    std::vector<uint8_t> expected(destinationStride * outHeight, 0xA5), actual = expected;
                    rotatePlaneOneByOne(turns, source.data(), expected.data(), width, height, sourceStride,
                                        destinationStride, sampleBytes);
                    media::rotatePlane(turns, source.data(), actual.data(), width, height, sourceStride,
                                       destinationStride, sampleBytes);
                    ASSERT_EQ(actual, expected) << width << "x" << height << " turns " << turns << " bytes "
                                                << sampleBytes;
                }
}

TEST(FrameRotation, ZeroAndFourTurnsChangeNothing)
{
    // Turns count modulo four, so 4 and 8 must leave the frame as 0 does.
    for (uint32_t turns : {0u, 4u, 8u}) {
        auto frame = patternFrame(9, 4, PixelFormat::Nv12);
        const auto before = frame.bytes;
        EXPECT_TRUE(media::rotateFrame(frame, turns));
        EXPECT_EQ(frame.bytes, before);
        EXPECT_EQ(frame.width, 9u);
    }
}

TEST(FrameRotation, PhoneSizedFrameBecomesLandscapeWithTightStride)
{
    media::DecodedFrame frame;
    frame.width = 1179;
    frame.height = 2556;
    frame.stride = 1184;
    // The source rows carry 5 bytes of padding, 1184 against 1179, which the rotation has to drop.
    frame.bytes.resize(size_t(1184) * (2556 + 1278));
    ASSERT_TRUE(media::rotateFrame(frame, 1));
    EXPECT_EQ(frame.width, 2556u);
    EXPECT_EQ(frame.height, 1179u);
    EXPECT_EQ(frame.stride, 2556);
    // 1179 luma rows need 590 chroma rows, since the odd height rounds up.
    EXPECT_EQ(frame.bytes.size(), size_t(2556) * (1179 + 590));
    // Starts from the landscape frame just made; a half turn keeps its size.
    ASSERT_TRUE(media::rotateFrame(frame, 2));
    EXPECT_EQ(frame.stride, 2556); // even(width)
}

TEST(FrameRotation, ChromaComesFromTheAllocatedLumaHeight)
{
    // The last argument allocates 16 luma rows for a picture 10 high. Taking chroma from row 10
    // would read spare luma rows instead.
    auto frame = patternFrame(16, 10, PixelFormat::Nv12, media::ColorRange::Full, 16);
    ASSERT_EQ(media::locateFramePlanes(frame)->lumaRows, 16u);
    ASSERT_TRUE(media::rotateFrame(frame, 3));
    expectRotated(frame, 3, 16, 10);
}

TEST(FrameRotation, RefusesUnusableFrames)
{
    struct Case {
        const char* name;
        media::DecodedFrame frame;
    };
    auto noBytes = patternFrame(8, 8, PixelFormat::Nv12);
    noBytes.bytes.clear();
    auto negativeStride = patternFrame(8, 8, PixelFormat::Nv12);
    // locateFramePlanes takes the absolute stride, but rotation refuses a negative one.
    negativeStride.stride = -negativeStride.stride;
    auto narrow = patternFrame(8, 8, PixelFormat::Nv12);
    narrow.stride = 6;
    auto shortBuffer = patternFrame(8, 8, PixelFormat::Nv12);
    // One missing byte is enough for a refusal.
    shortBuffer.bytes.resize(shortBuffer.bytes.size() - 1);
    auto gpuOnly = media::DecodedFrame{};
    gpuOnly.width = gpuOnly.height = 8;
    // This frame has a shared texture and no bytes, so there is nothing to rotate in memory.
    gpuOnly.sharedTexture = std::make_shared<media::SharedTexture>(media::SharedTexture{42, 8, 8, PixelFormat::Nv12});
    // 8193 is one past the largest side a frame may have, and the turn would make it the width.
    auto tooWideAfterTurn = patternFrame(2, 8193, PixelFormat::Nv12);
    Case cases[] = {{"no bytes", noBytes},      {"negative stride", negativeStride}, {"narrow stride", narrow},
                    {"short", shortBuffer},     {"gpu only", gpuOnly},              {"8193 wide", tooWideAfterTurn}};
    for (auto& c : cases) {
        // Copied before the call because rotateFrame works in place; a refusal must leave the
        // bytes as they were.
        const auto before = c.frame.bytes;
        EXPECT_FALSE(media::rotateFrame(c.frame, 1)) << c.name;
        EXPECT_EQ(c.frame.bytes, before) << c.name;
    }
}

} // namespace
