/*
 * Checks how decoded pictures and audio packets leave a capture session through the exported copy
 * calls, and tests the fitting, conversion and green-row helpers directly. The fixture opens one
 * session on a scripted backend and keeps both its handle and the scripted object: tests push
 * frames or packets in through the object and pull them out through the handle. Video copies work
 * in two calls, where a null or short buffer yields the needed size and a second call with enough
 * room yields the pixels. The green-row tests need no core and work on small hand-made pictures.
 */
#include "ApiTestSupport.h"

#include "api/BgraFrameCopy.h"
#include "sim/capture/ScriptedSessionFactory.h"

#include <vector>

namespace tavrin::test {
namespace {

class FrameExports : public InitialisedCore {
protected:
    void SetUp() override
    {
        InitialisedCore::SetUp();
        // The script has to be in place before the session is created, because creation starts the
        // scripted capture.
        sim::setCaptureScript(sim::CaptureScript{});
        const auto options = defaultOptions();
        ASSERT_EQ(im_session_create(u"phone", &options, &handle), IM_RESULT_OK);
        // Picks up the object behind the handle just created, so nothing else may create a session
        // in between. If the ASSERT above fails, this stays null and GoogleTest skips the test
        // body.
        session = sim::lastScriptedSession();
    }

    // The exports refuse a record whose size field does not match, so a record has to carry its
    // own size before the first call.
    MirrorAbi::VideoFrameInfo info()
    {
        MirrorAbi::VideoFrameInfo record{};
        record.size = sizeof record;
        return record;
    }

    std::uint64_t handle = 0;
    // Shared ownership keeps the scripted object readable for the test whatever the core does with
    // its own reference.
    std::shared_ptr<sim::ScriptedCaptureSession> session;
};

TEST_F(FrameExports, BgraTwoCallPatternAtNativeSize)
{
    auto record = info();
    std::uint32_t size = 0;
    EXPECT_EQ(im_session_copy_latest_video_frame(handle, &record, nullptr, &size, 0, 0), IM_RESULT_NOTHING_YET);
    EXPECT_EQ(lastError(), u"Waiting for first decoded frame");

    // Both sides are odd on purpose of the check: BGRA has four bytes for each pixel and needs no
    // even size, so 641 x 361 must come out unrounded, as 925,604 bytes.
    session->publishFrame(sim::makeSyntheticNv12Frame(641, 361, 1, 5555));
    // Plants a known error text. The size query that follows returns "buffer too small" and must
    // leave this text standing.
    im_log_message(nullptr);
    ASSERT_EQ(im_session_copy_latest_video_frame(handle, &record, nullptr, &size, 0, 0), IM_RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(lastError(), u"Log message is required") << "-3 leaves the last error alone";
    EXPECT_EQ(size, 641u * 361 * 4);
    EXPECT_EQ(record.version, 18u);
    EXPECT_EQ(record.width, 641u);
    EXPECT_EQ(record.height, 361u);
    // 2564 bytes a row, so rows are packed without padding and size is simply stride times height.
    EXPECT_EQ(record.stride, 641u * 4);
    EXPECT_EQ(record.pixelFormat, std::uint32_t(IM_PIXEL_FORMAT_BGRA));
    EXPECT_EQ(record.timestamp, 5555);

    std::vector<std::uint8_t> small(size - 1);
    // One byte short, 925,603: the copy is refused and capacity is raised to the full 925,604.
    std::uint32_t capacity = size - 1;
    EXPECT_EQ(im_session_copy_latest_video_frame(handle, &record, small.data(), &capacity, 0, 0),
              IM_RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(capacity, size);

    std::vector<std::uint8_t> pixels(size);
    ASSERT_EQ(im_session_copy_latest_video_frame(handle, &record, pixels.data(), &size, 0, 0), IM_RESULT_OK);
    // Starts at the fourth byte and steps by pixel, so it visits only alpha, which must be opaque
    // throughout.
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        ASSERT_EQ(pixels[i], 255);
}

TEST_F(FrameExports, ScaledCopyFitsTheBox)
{
    session->publishFrame(sim::makeSyntheticNv12Frame(1170, 2532, 3, 1));
    auto record = info();
    std::uint32_t size = 0;
    ASSERT_EQ(im_session_copy_latest_video_frame(handle, &record, nullptr, &size, 400, 400), IM_RESULT_BUFFER_TOO_SMALL);
    // The height is the tighter side: 400 / 2532 is about 0.158, and 1170 times that is 184.8,
    // rounded to 185.
    EXPECT_EQ(record.width, 185u);
    EXPECT_EQ(record.height, 400u);
    std::vector<std::uint8_t> pixels(size);
    EXPECT_EQ(im_session_copy_latest_video_frame(handle, &record, pixels.data(), &size, 400, 400), IM_RESULT_OK);
    // Zero for both sides asks for the native size, but zero for just one side is not a box and is
    // refused.
    EXPECT_EQ(im_session_copy_latest_video_frame(handle, &record, pixels.data(), &size, 0, 480),
              IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"Invalid video frame request");
    record.size = 33;
    EXPECT_EQ(im_session_copy_latest_video_frame(handle, &record, pixels.data(), &size, 0, 0),
              IM_RESULT_INVALID_ARGUMENT);
}

TEST_F(FrameExports, FitRule)
{
    struct Case {
        std::uint32_t frameWidth, frameHeight, maxWidth, maxHeight, width, height;
    };
    // The third and last rows cover rounding. 1 x 10000 in a 1 x 1 box would give a width of
    // 0.0001, which is raised to 1; 3 x 2 in the same box gives a height of 0.67, which becomes 1.
    // The second row shows that a picture smaller than its box is not enlarged, and the fourth
    // that a 0 x 0 box means native size.
    const Case cases[] = {
        {1170, 2532, 400, 400, 185, 400}, {600, 800, 1920, 1080, 600, 800}, {1, 10000, 1, 1, 1, 1},
        {1170, 2532, 0, 0, 1170, 2532},   {100, 100, 50, 50, 50, 50},       {3, 2, 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        const auto size = api::fitBgraSize(c.frameWidth, c.frameHeight, c.maxWidth, c.maxHeight);
        EXPECT_EQ(size.width, c.width) << c.frameWidth << "x" << c.frameHeight;
        EXPECT_EQ(size.height, c.height) << c.frameWidth << "x" << c.frameHeight;
    }
}

TEST_F(FrameExports, ScaledThroughIdentityMapsEqualsNativeCopy)
{
    const auto frame = sim::makeSyntheticNv12Frame(600, 800, 9, 1);
    std::vector<std::uint8_t> native(600 * 800 * 4), scaled(native.size());
    ASSERT_TRUE(api::convertFrameToBgra(*frame, native.data()));
    // Scaling to the frame's own size must pick each source pixel exactly once, so both paths have
    // to agree in every byte, colour rounding included.
    ASSERT_TRUE(api::convertFrameToBgraScaled(*frame, scaled.data(), 600, 800));
    EXPECT_EQ(native, scaled);
}

TEST_F(FrameExports, UnusableFrameIsRefused)
{
    auto frame = sim::makeSyntheticNv12Frame(64, 64, 1, 1);
    // A full 64 x 64 NV12 picture takes 6144 bytes, 4096 for luma and 2048 for chroma; the cut
    // leaves luma only.
    frame->bytes.resize(64 * 64); // no chroma plane
    session->publishFrame(frame);
    auto record = info();
    // Exactly the 16,384 bytes that 64 x 64 BGRA needs, so the refusals below cannot come from a
    // short buffer.
    std::uint32_t size = 64 * 64 * 4;
    std::vector<std::uint8_t> pixels(size);
    EXPECT_EQ(im_session_copy_latest_video_frame(handle, &record, pixels.data(), &size, 0, 0), IM_RESULT_UNUSABLE_FRAME);
    EXPECT_EQ(lastError(), u"Invalid decoded NV12 frame");
    auto narrow = sim::makeSyntheticNv12Frame(64, 64, 1, 1);
    // A row step of 63 is smaller than the width of 64, so rows would run into each other. The
    // byte count is untouched, which makes stride the only reason for refusal.
    narrow->stride = 63;
    session->publishFrame(narrow);
    EXPECT_EQ(im_session_copy_latest_video_frame(handle, &record, pixels.data(), &size, 0, 0), IM_RESULT_UNUSABLE_FRAME);

    // A picture held only on the GPU cannot be read back here.
    auto gpuOnly = std::make_shared<media::DecodedFrame>();
    gpuOnly->width = gpuOnly->height = 64;
    gpuOnly->stride = 64;
    gpuOnly->sharedTexture = std::make_shared<media::SharedTexture>();
    // The frame's bytes stay empty; the shared handle alone marks it as having a picture.
    gpuOnly->sharedTexture->sharedHandle = 42;
    session->publishFrame(gpuOnly);
    // Asks for 32 x 32 so that the scaled path, too, is shown to refuse a frame without readable
    // bytes.
    EXPECT_EQ(im_session_copy_latest_video_frame(handle, &record, pixels.data(), &size, 32, 32), IM_RESULT_UNUSABLE_FRAME);
    EXPECT_EQ(lastError(), u"Invalid decoded NV12 frame");
}

TEST_F(FrameExports, Nv12CopyAtAnExactSize)
{
    session->publishFrame(sim::makeSyntheticNv12Frame(320, 240, 1, 77));
    auto record = info();
    std::uint32_t size = 0;
    ASSERT_EQ(im_session_copy_latest_video_frame_nv12(handle, &record, nullptr, &size, 160, 120),
              IM_RESULT_BUFFER_TOO_SMALL);
    // 28,800 bytes: 19,200 for luma plus half as much for the interleaved chroma.
    EXPECT_EQ(size, 160u * 120 * 3 / 2);
    EXPECT_EQ(record.stride, 160u);
    EXPECT_EQ(record.pixelFormat, std::uint32_t(IM_PIXEL_FORMAT_NV12));
    EXPECT_EQ(record.timestamp, 77);
    std::vector<std::uint8_t> picture(size);
    EXPECT_EQ(im_session_copy_latest_video_frame_nv12(handle, &record, picture.data(), &size, 160, 120), IM_RESULT_OK);

    // NV12 shares one chroma sample between two columns and two rows, so the odd width 641 is
    // refused. The exact-size call does not accept a zero side either.
    EXPECT_EQ(im_session_copy_latest_video_frame_nv12(handle, &record, nullptr, &size, 641, 480),
              IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"Invalid NV12 video frame request");
    EXPECT_EQ(im_session_copy_latest_video_frame_nv12(handle, &record, nullptr, &size, 0, 480),
              IM_RESULT_INVALID_ARGUMENT);
    // Both sides are even, so the argument check passes and a different code comes back. The
    // picture would need only 24,582 bytes, less than the one accepted above, so it is the width
    // that is too large.
    EXPECT_EQ(im_session_copy_latest_video_frame_nv12(handle, &record, nullptr, &size, 8194, 2), IM_RESULT_INTERNAL);
    EXPECT_EQ(lastError(), u"NV12 frame is too large");
}

TEST_F(FrameExports, StoppedSessionHasNoFrameAndNoAudio)
{
    session->publishFrame(sim::makeSyntheticNv12Frame(32, 32, 1, 1));
    ASSERT_EQ(im_session_stop(handle), IM_RESULT_OK);
    auto record = info();
    std::uint32_t size = 0;
    // The frame published before the stop is no longer handed out. Video answers as if none had
    // arrived, whereas audio below refuses the request as an argument error.
    EXPECT_EQ(im_session_copy_latest_video_frame(handle, &record, nullptr, &size, 0, 0), IM_RESULT_NOTHING_YET);
    EXPECT_EQ(lastError(), u"Waiting for first decoded frame");
    MirrorAbi::AudioPacketInfo audio{};
    audio.size = sizeof audio;
    EXPECT_EQ(im_session_copy_next_audio_packet(handle, 0, &audio, nullptr, &size), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"Session is stopped");
}

TEST_F(FrameExports, AudioWalkBySequence)
{
    for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) {
        capture::AudioPacket packet;
        // Sequences 10, 20 and 30 leave gaps, so the walk only works if the export looks for the
        // next higher sequence instead of adding one.
        packet.sequence = sequence * 10;
        packet.sampleRate = 44100;
        packet.channels = 2;
        packet.bitsPerSample = 16;
        // Packets are 4, 8 and 12 bytes long and filled with 1, 2 and 3, so length and content
        // both identify the packet.
        packet.bytes.assign(std::size_t(sequence) * 4, std::uint8_t(sequence));
        session->queueAudio(packet);
    }
    MirrorAbi::AudioPacketInfo audio{};
    audio.size = sizeof audio;
    std::vector<std::uint8_t> buffer(64);
    std::uint64_t after = 0;
    std::vector<std::uint64_t> walked;
    for (;;) {
        // The size goes in as capacity and comes back as packet length, so it is reset each round.
        // Carried over, the 4 bytes of the first packet would be too few for the 8 of the second.
        std::uint32_t size = std::uint32_t(buffer.size());
        const std::int32_t result = im_session_copy_next_audio_packet(handle, after, &audio, buffer.data(), &size);
        if (result == IM_RESULT_NOTHING_YET)
            break;
        // Leaving the test on an unexpected result also keeps the loop from running forever.
        ASSERT_EQ(result, IM_RESULT_OK);
        EXPECT_EQ(audio.version, 18u);
        EXPECT_EQ(audio.sampleRate, 44100u);
        EXPECT_EQ(audio.channels, 2);
        EXPECT_EQ(audio.bitsPerSample, 16);
        // The packet is not yet in walked: on the first round that means 0 * 4 + 4 = 4 bytes and a
        // fill value of 1.
        EXPECT_EQ(size, walked.size() * 4 + 4);
        EXPECT_EQ(buffer[0], std::uint8_t(walked.size() + 1));
        walked.push_back(audio.sequence);
        after = audio.sequence;
    }
    EXPECT_EQ(walked, (std::vector<std::uint64_t>{10, 20, 30}));

    // For audio, "nothing yet" must leave the planted text alone; the video copy sets a text of
    // its own in that case.
    im_log_message(nullptr);
    std::uint32_t size = 64;
    EXPECT_EQ(im_session_copy_next_audio_packet(handle, 30, &audio, buffer.data(), &size), IM_RESULT_NOTHING_YET);
    EXPECT_EQ(lastError(), u"Log message is required");
    size = 2;
    // Two bytes are too few for the packet after 10. The call still describes that packet, with 8
    // bytes and sequence 20, so the caller can retry with the same starting point.
    EXPECT_EQ(im_session_copy_next_audio_packet(handle, 10, &audio, buffer.data(), &size), IM_RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(audio.sequence, 20u);
    audio.size = 23;
    EXPECT_EQ(im_session_copy_next_audio_packet(handle, 0, &audio, buffer.data(), &size), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(), u"Invalid audio packet request");
}

// Builds a BGRA picture whose top rows are plain green. In the other rows the blue byte holds the
// row number, so a shifted row can be told from its neighbours; that works up to 256 rows, well
// above the heights used here.
std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height, std::uint32_t greenRows)
{
    std::vector<std::uint8_t> bgra(std::size_t(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &bgra[(std::size_t(y) * width + x) * 4];
            if (y < greenRows)
                p[0] = 0, p[1] = 135, p[2] = 0;
            else
                p[0] = std::uint8_t(y), p[1] = 20, p[2] = 200;
            p[3] = 255;
        }
    return bgra;
}

TEST(GreenTopRowRepair, CutsGreenRowsAndClosesWithBlack)
{
    const std::uint32_t width = 10, height = 20;
    auto bgra = picture(width, height, 3);
    const auto original = bgra;
    api::repairGreenTopRows(bgra.data(), width, height);
    const std::size_t row = width * 4;
    // With 3 green rows out of 20, original rows 3 to 19 must move up to rows 0 to 16.
    EXPECT_TRUE(std::equal(bgra.begin(), bgra.begin() + (height - 3) * row, original.begin() + 3 * row));
    // The 3 rows freed at the bottom, 17 to 19, must be black yet opaque. The OR of blue, green
    // and red is 0 only when all three are.
    for (std::size_t i = (height - 3) * row; i < bgra.size(); i += 4) {
        EXPECT_EQ(bgra[i] | bgra[i + 1] | bgra[i + 2], 0);
        EXPECT_EQ(bgra[i + 3], 255);
    }
}

TEST(GreenTopRowRepair, LooksAtSixteenRowsAtMostAndLeavesAllGreenAlone)
{
    auto tall = picture(8, 40, 30);
    const auto original = tall;
    api::repairGreenTopRows(tall.data(), 8, 40);
    // Of 30 green rows only 16 are cut, so 24 rows of 32 bytes remain and start at original row
    // 16. The first 14 of them are still green.
    EXPECT_TRUE(std::equal(tall.begin(), tall.begin() + 24 * 32, original.begin() + 16 * 32));

    // All 12 rows are green, fewer than the limit of 16, so the count reaches the bottom without
    // finding picture content, and nothing may change.
    auto allGreen = picture(8, 12, 12);
    const auto unchanged = allGreen;
    api::repairGreenTopRows(allGreen.data(), 8, 12);
    EXPECT_EQ(allGreen, unchanged);

    // A row with fewer than nine tenths green pixels stops the count.
    auto mostly = picture(10, 20, 2);
    // Raises red in two of the ten pixels of row 0, which leaves 80 percent green. The count stops
    // there at zero, so row 1 stays as well although it is entirely green.
    for (int x = 0; x < 2; ++x)
        mostly[std::size_t(x) * 4 + 2] = 200;
    const auto kept = mostly;
    api::repairGreenTopRows(mostly.data(), 10, 20);
    EXPECT_EQ(mostly, kept);
}

} // namespace
} // namespace tavrin::test
