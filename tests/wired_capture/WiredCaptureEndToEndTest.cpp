#include "support/LogCapture.h"
#include "support/RunQueueWaits.h"
#include "PhoneSamples.h"
#include "WiredCaptureFixture.h"
#include "media/FrameRotation.h"
#include "media/SequenceHeader.h"
#include "media/VideoDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

using namespace std::chrono_literals;
using capture::CaptureSessionState;
using tavrin::test::WiredCaptureTest;

constexpr std::int64_t kFrameDuration = 166667; // 100-ns units at 60 fps

// The fixture's picture `index` as a decoder makes it, decoded from the keyframe before it.
media::DecodedFrame fixturePicture(std::size_t index)
{
    const auto& samples = tavrin::test::phoneVideoSamples("h264_high_1170x2532", index + 1);
    const media::FormatDescription format = *samples.front().formatDescription;
    std::size_t first = index;
    while (first > 0 && !media::sampleContainsKeyframe(format, samples[first].sampleData))
        --first;
    media::VideoDecoder decoder(media::DecoderPolicy::Auto);
    decoder.configure(format, 60, 1);
    media::DecodedFrame picture;
    for (std::size_t i = first; i <= index; ++i)
        for (media::DecodedFrame& frame : decoder.decode(samples[i].sampleData, static_cast<std::int64_t>(i) * kFrameDuration,
                                                         kFrameDuration))
            picture = std::move(frame);
    return picture;
}

TEST_F(WiredCaptureTest, StreamsTenSecondsOfVideoTurnsItAndStopsCleanly)
{
    tavrin::test::LogCapture log;
    sim::StreamPhoneOptions phone = tavrin::test::capturePhoneOptions();
    // Attachment 4 is a quarter turn clockwise; projection mode 1 turns by the attachment.
    phone.orientationAtFrame = {{0, 0}, {90, 4}};
    capture::CaptureSessionSettings settings;
    settings.usbProjectionMode = 1;
    startCapture(phone, settings);

    ASSERT_TRUE(waitForState(CaptureSessionState::Streaming, 10s)) << "state " << session_->status().state;
    EXPECT_EQ(session_->status().message, u"投屏中");
    const auto streamingSince = std::chrono::steady_clock::now();
    const auto framesSent = [&] {
        std::size_t sent = 0;
        endpoint_->withPhone([&](sim::SimulatedStreamPhone& streamPhone) { sent = streamPhone.framesSent(); });
        return sent;
    };
    const std::size_t sentAtStart = framesSent();
    const std::size_t lateAtStart = endpoint_->slotsMissedWhileLate();
    const tavrin::test::RunQueueWaits waitsAtStart;

    ASSERT_TRUE(waitFor([](const auto& status) { return status.videoFrames >= 60; }, 10s));
    const capture::CaptureSessionStatus midway = session_->status();
    EXPECT_EQ(midway.width, 1170u);
    EXPECT_EQ(midway.height, 2532u);
    EXPECT_GE(midway.audioPackets + 2, midway.videoFrames);
    EXPECT_EQ(midway.audioSampleRate, 48000u);
    EXPECT_EQ(midway.audioChannels, 2u);
    ASSERT_TRUE(session_->nextAudioPacket(0));
    EXPECT_EQ(session_->nextAudioPacket(0)->sampleRate, 48000u);

    // Turned after the phone's orientation changed.
    ASSERT_TRUE(waitFor([](const auto& status) { return status.width == 2532u; }, 10s));
    std::this_thread::sleep_until(streamingSince + 9500ms);
    const std::size_t sentHalfASecondBefore = framesSent();
    std::this_thread::sleep_until(streamingSince + 10s);
    // Frames go on arriving while the test reads: the latest one lies between the timestamps
    // the session reports before and after.
    const std::uint64_t timestampBefore = session_->latestVideoTimestamp();
    const auto latest = session_->latestFrame();
    const std::uint64_t timestampAfter = session_->latestVideoTimestamp();
    const capture::CaptureSessionStatus end = session_->status();
    const std::size_t sentAtEnd = framesSent();
    ASSERT_TRUE(latest);
    EXPECT_EQ(end.state, static_cast<std::uint32_t>(CaptureSessionState::Streaming));
    // The phone paces its frames at 60 per second and sends the next one when the host asks
    // for it, so a slow host shows as fewer frames sent. The frame slots the phone itself lost
    // while the machine was busy elsewhere are no fault of the host's: they leave the count.
    // So are the frames the host could not ask for while a thread of its waited for a CPU.
    const auto waited = waitsAtStart.longestSince();
    const double waitedFrames = std::chrono::duration<double>(waited).count() * 60.0;
    const double delivered = static_cast<double>(sentAtEnd - sentAtStart);
    const double offered =
        600.0 - static_cast<double>(endpoint_->slotsMissedWhileLate() - lateAtStart) - waitedFrames;
    RecordProperty("longest_cpu_wait_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    RecordProperty("delivered_frames", std::to_string(delivered));
    RecordProperty("offered_frames", std::to_string(offered));
    RecordProperty("reported_fps", std::to_string(end.framesPerSecond));
    EXPECT_GE(delivered, offered * 5.0 / 6.0) << "frames sent of the slots the phone's pace offered";
    // The status holds the rate of the last half second: beside what the phone sent in it.
    const double sentRecently = static_cast<double>(sentAtEnd - sentHalfASecondBefore) * 2.0;
    EXPECT_GE(end.framesPerSecond, sentRecently * 5.0 / 6.0) << "the phone sent " << sentRecently << " per second";
    EXPECT_LE(end.framesPerSecond, 70.0);
    // Every frame sent arrived, short of the one or two still on their way.
    EXPECT_GE(end.videoFrames + 2, framesSent());
    EXPECT_EQ(latest->width, 2532u);
    EXPECT_EQ(latest->height, 1170u);
    EXPECT_LE(timestampBefore, static_cast<std::uint64_t>(latest->timestamp));
    EXPECT_LE(static_cast<std::uint64_t>(latest->timestamp), timestampAfter);

    session_->stop();
    const capture::CaptureSessionStatus stopped = session_->status();
    EXPECT_EQ(stopped.state, static_cast<std::uint32_t>(CaptureSessionState::Stopped));
    EXPECT_EQ(stopped.message, u"投屏已停止");
    EXPECT_EQ(stopped.failureKind, 0u);
    EXPECT_FALSE(session_->latestFrame());
    // Both streams released in the drain, then the final stop answered too.
    endpoint_->withPhone([](sim::SimulatedStreamPhone& streamPhone) {
        EXPECT_EQ(streamPhone.releasesSent(), 3u);
    });
    EXPECT_FALSE(usbPhone_->inCaptureMode());

    const auto index = static_cast<std::size_t>(std::llround(static_cast<double>(latest->timestamp) * 60.0 / 1e7));
    media::DecodedFrame expected = fixturePicture(index);
    ASSERT_TRUE(media::rotateFrame(expected, 1));
    EXPECT_EQ(latest->bytes, expected.bytes);

    // The queue holds twelve frames, 200 ms of video: a decoder kept from a CPU that long falls
    // behind by the machine's doing, and dropping until the next keyframe is then the right answer.
    if (waited < 200ms) {
        EXPECT_TRUE(log.linesContaining("video_queue overflow").empty())
            << "no thread waited more than " << waitedFrames / 60.0 * 1000.0 << " ms for a CPU";
        EXPECT_TRUE(log.linesContaining("video_queue dropping_until_keyframe").empty());
    }
    EXPECT_EQ(log.linesContaining("drain_result=complete").size(), 1u);
    EXPECT_EQ(log.linesContaining("result=normal").size(), 1u);
    EXPECT_EQ(log.linesContaining("capture_run stop path").size(), 1u);
}

// Mirroring stopped and started again on the same phone: the second session's claim of the
// capture interface meets the phone's greeting again and streams.
TEST_F(WiredCaptureTest, StreamsAgainAfterAStopOnTheSamePhone)
{
    startCapture(tavrin::test::capturePhoneOptions());
    ASSERT_TRUE(waitFor([](const auto& status) { return status.videoFrames >= 10; }, 10s)) << "state " << session_->status().state;
    session_->stop();
    ASSERT_EQ(session_->status().state, static_cast<std::uint32_t>(CaptureSessionState::Stopped));
    ASSERT_FALSE(usbPhone_->inCaptureMode());

    session_ = std::make_shared<capture::CaptureSession>(usbPhone_->serial(), capture::CaptureSessionSettings{},
                                                         u"iPhone15,2", captureServices(platform::systemClock()));
    session_->start();
    ASSERT_TRUE(waitFor([](const auto& status) { return status.videoFrames >= 10; }, 10s))
        << "the second session's frames; state " << session_->status().state;
    EXPECT_EQ(session_->status().message, u"投屏中");
}

} // namespace
