/*
 * Checks the arithmetic that says where a frame's planes lie and how many bytes they take. Frames
 * are built by hand, either owning their bytes or pointing at planes held elsewhere, and then
 * altered one field at a time, so the order of the assignments matters within a test. Surface
 * layouts are tested in the same way, with one accepted layout and variations on it that are
 * refused. Two short tests at the end fix the names printed for media enums and the defaults of a
 * new frame.
 */
#include "media/FrameGeometry.h"
#include "media/DecoderPolicy.h"
#include "media/MediaNames.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using media::PixelFormat;

TEST(FrameGeometry, Nv12FrameSize)
{
    struct Case {
        uint32_t width, height;
        std::optional<uint32_t> size;
    };
    // Odd sizes round up: 1179 becomes a row of 1180, and 3x3 takes 4 * (3 + 2) = 20 bytes. 8192
    // is the largest side accepted, giving 8192 * 12288 bytes; zero and 8193 give no size.
    const Case cases[] = {{1920, 1080, 1920u * (1080 + 540)}, {1179, 2556, 1180u * (2556 + 1278)},
                          {1, 1, 4u},                         {3, 3, 20u},
                          {8192, 8192, 100663296u},           {0, 1080, std::nullopt},
                          {8193, 10, std::nullopt},           {10, 8193, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(media::nv12FrameSize(c.width, c.height), c.size) << c.width << "x" << c.height;
    // P010 stores two bytes per sample, hence twice the NV12 size.
    EXPECT_EQ(media::frameByteSize(1920, 1080, PixelFormat::P010), 2 * *media::nv12FrameSize(1920, 1080));
    EXPECT_EQ(media::frameByteSize(0, 1080, PixelFormat::P010), std::nullopt);
}

TEST(FrameGeometry, ChromaPlaneStartsAtTheAllocatedLumaHeight)
{
    media::DecodedFrame frame;
    frame.width = 1920;
    frame.height = 1080;
    frame.stride = 1920;
    // The buffer has 1632 rows for a picture that needs 1620. Two thirds of them, 1088, are luma,
    // so chroma starts there and not at the visible height.
    frame.bytes.resize(1920 * (1088 + 544));
    ASSERT_TRUE(media::locateFramePlanes(frame));
    EXPECT_EQ(media::locateFramePlanes(frame)->lumaRows, 1088u);
    frame.bytes.resize(1920 * (1080 + 540));
    EXPECT_EQ(media::locateFramePlanes(frame)->lumaRows, 1080u);
    frame.stride = -1920; // consumers use the absolute value
    EXPECT_EQ(media::locateFramePlanes(frame)->stride, 1920u);
    frame.stride = 1920;
    // Not a whole number of 1920-byte rows, and fewer than the 1620 rows the picture needs.
    frame.bytes.resize(3000000);
    EXPECT_FALSE(media::locateFramePlanes(frame));
    // Back to a valid size, so that the refusals that follow come from the stride alone.
    frame.bytes.resize(1920 * 1620);
    frame.stride = 0;
    EXPECT_FALSE(media::locateFramePlanes(frame));
    frame.stride = 1918; // narrower than a row
    EXPECT_FALSE(media::locateFramePlanes(frame));
    frame.pixelFormat = PixelFormat::P010;
    frame.stride = 1920; // a P010 row needs 3840 bytes
    EXPECT_FALSE(media::locateFramePlanes(frame));
}

// A frame whose planes live elsewhere: the planes are where the frame says, rows of its stride,
// and the contiguous copy is the layout of a frame that owns its bytes, padding zero.
TEST(FrameGeometry, HeldPlanesAreFoundAndPackedAsOwnedBytes)
{
    // Odd on purpose: a luma row has 5 bytes but a chroma row has 6, three pairs, and three luma
    // rows go with two chroma rows.
    constexpr uint32_t width = 5, height = 3, stride = 8;
    // The 0xEE fill marks padding, so any of it copied into the packed result would show.
    auto memory = std::make_shared<std::vector<uint8_t>>(64, 0xEE);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            (*memory)[y * stride + x] = uint8_t(10 * y + x);
    // Luma ends at byte 24, which leaves a gap of 8 bytes before chroma.
    const uint8_t* chroma = memory->data() + 32; // not right after the luma rows
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            (*memory)[32 + y * stride + x] = uint8_t(100 + 10 * y + x);
    media::DecodedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.stride = stride;
    // The frame's own bytes stay empty, so the planes can be found through these pointers alone.
    // The shared pointer to the memory goes along with them.
    frame.held = {memory->data(), chroma, memory};
    ASSERT_TRUE(frame.hasCpuPlanes());
    const auto planes = media::locateFramePlanes(frame);
    ASSERT_TRUE(planes);
    EXPECT_EQ(planes->luma, memory->data());
    EXPECT_EQ(planes->chroma, chroma);
    EXPECT_EQ(planes->stride, stride);
    EXPECT_EQ(planes->lumaRows, height);

    // Five rows of 8 bytes: chroma follows the third luma row directly, the gap is gone, and the
    // padding is 0 where the source had 0xEE.
    const std::vector<uint8_t> expected = {0,   1,   2,   3,   4,   0,   0, 0, 10,  11,  12,  13,  14,  0,   0, 0,
                                           20,  21,  22,  23,  24,  0,   0, 0, 100, 101, 102, 103, 104, 105, 0, 0,
                                           110, 111, 112, 113, 114, 115, 0, 0};
    EXPECT_EQ(media::contiguousFrameBytes(frame), expected);

    frame.stride = 5; // the chroma rows of an odd width need 6 bytes
    EXPECT_FALSE(media::locateFramePlanes(frame));
    EXPECT_TRUE(media::contiguousFrameBytes(frame).empty());
    frame.stride = stride;
    // With the stride valid again, one missing plane is enough for a refusal.
    frame.held.chroma = nullptr;
    EXPECT_FALSE(media::locateFramePlanes(frame));
}

TEST(FrameGeometry, SurfaceLayout)
{
    const auto accepted = media::checkSurfaceLayout(1920, 1080, 1920, 1088, 1, 1, 0, 1, 2048, PixelFormat::Nv12);
    EXPECT_TRUE(accepted.ok);
    EXPECT_EQ(accepted.rowBytes, 1920u);
    // Rows follow the allocated height, 1088 + 544, and the total multiplies them by the pitch of
    // 2048 rather than by the 1920 bytes a row uses.
    EXPECT_EQ(accepted.rows, 1632u);
    EXPECT_EQ(accepted.totalBytes, 2048u * 1632);

    struct Case {
        const char* name;
        media::SurfaceLayout layout;
    };
    // Each entry departs from the accepted layout to hit one rule. The P010 pitch of 3841 is wide
    // enough for a 3840-byte row and fails for being odd; 65536 * 12288 bytes come to 768 MiB.
    const Case refused[] = {
        {"513 lines of padding", media::checkSurfaceLayout(1920, 1080, 1920, 1593, 1, 1, 0, 1, 2048, PixelFormat::Nv12)},
        {"4 samples", media::checkSurfaceLayout(1920, 1080, 1920, 1088, 1, 1, 0, 4, 2048, PixelFormat::Nv12)},
        {"subresource 1 of 2 mips", media::checkSurfaceLayout(1920, 1080, 1920, 1088, 2, 1, 1, 1, 2048, PixelFormat::Nv12)},
        {"odd P010 pitch", media::checkSurfaceLayout(1920, 1080, 1920, 1088, 1, 1, 0, 1, 3841, PixelFormat::P010)},
        {"above 256 MiB", media::checkSurfaceLayout(8192, 8192, 8192, 8192, 1, 1, 0, 1, 1 << 16, PixelFormat::P010)},
        {"pitch below the row", media::checkSurfaceLayout(1920, 1080, 1920, 1088, 1, 1, 0, 1, 1919, PixelFormat::Nv12)},
        {"allocation below the picture", media::checkSurfaceLayout(1920, 1080, 1918, 1088, 1, 1, 0, 1, 2048, PixelFormat::Nv12)},
        {"no width", media::checkSurfaceLayout(0, 1080, 0, 1088, 1, 1, 0, 1, 2048, PixelFormat::Nv12)},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(c.layout.ok) << c.name;
        // A refused layout reports no size, so a caller cannot take a partial total from it.
        EXPECT_EQ(c.layout.totalBytes, 0u) << c.name;
    }
    // With 2 mips per slice, subresource 4 is 2 * 2 + 0, the full-size mip of the third slice.
    // Subresource 1 above is the smaller second mip.
    EXPECT_TRUE(media::checkSurfaceLayout(1920, 1080, 1920, 1088, 2, 3, 4, 1, 2048, PixelFormat::Nv12).ok);
}

// The casts make values outside the enums to pin the fallbacks, which differ: codecs and policies
// give "unknown", colour values "unspecified", and pixel formats "nv12".
TEST(MediaNames, EveryValueHasAName)
{
    EXPECT_EQ(media::codecName(media::VideoCodec::H264), "h264");
    EXPECT_EQ(media::codecName(media::VideoCodec::Hevc), "hevc");
    EXPECT_EQ(media::codecName(media::VideoCodec(7)), "unknown");
    EXPECT_EQ(media::pixelFormatName(PixelFormat::P010), "p010");
    EXPECT_EQ(media::pixelFormatName(PixelFormat(9)), "nv12");
    EXPECT_EQ(media::colorPrimariesName(media::ColorPrimaries::DisplayP3), "display_p3");
    EXPECT_EQ(media::colorPrimariesName(media::ColorPrimaries(4)), "unspecified");
    EXPECT_EQ(media::transferFunctionName(media::TransferFunction::Hlg), "hlg");
    EXPECT_EQ(media::transferFunctionName(media::TransferFunction(200)), "unspecified");
    EXPECT_EQ(media::ycbcrMatrixName(media::YcbcrMatrix::Bt2020), "bt2020");
    EXPECT_EQ(media::colorRangeName(media::ColorRange::Full), "full");
    EXPECT_EQ(media::colorRangeName(media::ColorRange(3)), "unspecified");
    EXPECT_EQ(media::decoderPolicyName(media::DecoderPolicy::HardwarePreferred), "hardware_preferred");
    EXPECT_EQ(media::decoderPolicyName(media::DecoderPolicy::SoftwareCompatible), "software_compatible");
    EXPECT_EQ(media::decoderPolicyName(media::DecoderPolicy(3)), "unknown");
}

TEST(DecodedFrame, DefaultIsAllZero)
{
    const media::DecodedFrame frame;
    EXPECT_EQ(frame.width, 0u);
    EXPECT_EQ(frame.stride, 0);
    EXPECT_EQ(frame.pixelFormat, PixelFormat::Nv12);
    EXPECT_EQ(frame.color, media::ColorDescription{});
    EXPECT_TRUE(frame.bytes.empty());
    EXPECT_FALSE(frame.sharedTexture);
}

} // namespace
