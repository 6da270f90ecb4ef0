/*
 * Checks how single pictures are judged blank and how the detector turns a run of them into a
 * protected state. Frames are synthetic and times are passed in as nanoseconds, so eight seconds
 * of video need no waiting.
 */
#include "capture/ProtectedVideoDetector.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t kSecond = 1'000'000'000ull;

media::DecodedFrame picture(std::uint8_t luma, std::uint8_t chroma = 128, std::uint32_t size = 256,
                            media::PixelFormat format = media::PixelFormat::Nv12)
{
    media::DecodedFrame frame;
    frame.width = frame.height = size;
    frame.pixelFormat = format;
    const std::uint32_t sampleBytes = media::bytesPerSample(format);
    frame.stride = static_cast<std::int32_t>(size * sampleBytes);
    frame.bytes.assign(static_cast<std::size_t>(frame.stride) * (size + size / 2), 0);
    const std::size_t lumaBytes = static_cast<std::size_t>(frame.stride) * size;
    // Writes the high byte of each sample and leaves the rest 0. For P010 the index starts at 1
    // and steps by 2, so luma 16 is stored as 0x1000, which is 64 in the upper ten bits: the same
    // darkness as 16 in NV12.
    for (std::size_t i = sampleBytes - 1; i < frame.bytes.size(); i += sampleBytes)
        frame.bytes[i] = i < lumaBytes ? luma : chroma;
    return frame;
}

TEST(BlankVideoFrame, DarkNeutralPicturesAreBlank)
{
    EXPECT_TRUE(capture::isBlankVideoFrame(picture(16)));
    EXPECT_TRUE(capture::isBlankVideoFrame(picture(16, 128, 256, media::PixelFormat::P010)));
    EXPECT_FALSE(capture::isBlankVideoFrame(picture(120)));
    EXPECT_FALSE(capture::isBlankVideoFrame(picture(16, 200)));
    // Too few samples to judge, and frames whose bytes do not cover their planes.
    EXPECT_FALSE(capture::isBlankVideoFrame(picture(16, 128, 31)));
    EXPECT_FALSE(capture::isBlankVideoFrame(picture(16, 128, 128)));
    media::DecodedFrame truncated = picture(16);
    truncated.bytes.resize(truncated.bytes.size() - 1);
    EXPECT_FALSE(capture::isBlankVideoFrame(truncated));
    media::DecodedFrame narrow = picture(16);
    // The buffer is still full size here, so a stride below the width of 256 must be enough to
    // refuse the frame.
    narrow.stride = 100;
    EXPECT_FALSE(capture::isBlankVideoFrame(narrow));
}

TEST(ProtectedVideoDetector, RisesAfterEightSecondsOfBlankFramesAndFallsAfterTwoNormalOnes)
{
    capture::ProtectedVideoDetector detector;
    std::uint64_t now = kSecond;
    for (int i = 0; i < 3; ++i)
        detector.observe(picture(120), now);
    // 24 blank frames within 8 s do not count yet.
    for (int i = 0; i < 24; ++i)
        detector.observe(picture(16), now + static_cast<std::uint64_t>(i) * (7 * kSecond / 24));
    // The last of the 24 frames lies 23 * 7/24 s, about 6.7 s, after the first.
    EXPECT_FALSE(detector.isProtected());
    // Exactly 8 s after the first blank frame, so the limit is inclusive.
    detector.observe(picture(16), now + 8 * kSecond);
    EXPECT_TRUE(detector.isProtected());
    detector.observe(picture(120), now + 9 * kSecond);
    EXPECT_TRUE(detector.isProtected());
    // Same time as the frame before: leaving the state depends on the number of normal frames, not
    // on time passing between them.
    detector.observe(picture(120), now + 9 * kSecond);
    EXPECT_FALSE(detector.isProtected());
}

TEST(ProtectedVideoDetector, BlankFramesBeforeThreeNormalOnesNeverCount)
{
    capture::ProtectedVideoDetector detector;
    // One normal frame fewer than the detector needs before it starts to count blank ones, so even
    // 100 blank seconds change nothing.
    detector.observe(picture(120), 0);
    detector.observe(picture(120), 0);
    for (int i = 0; i < 100; ++i)
        detector.observe(picture(16), static_cast<std::uint64_t>(i) * kSecond);
    EXPECT_FALSE(detector.isProtected());
    // Has a size but no bytes, so there is no picture to judge and the state must stay as it is.
    media::DecodedFrame gpuOnly;
    gpuOnly.width = gpuOnly.height = 256;
    detector.observe(gpuOnly, 200 * kSecond);
    EXPECT_FALSE(detector.isProtected());
}

} // namespace
