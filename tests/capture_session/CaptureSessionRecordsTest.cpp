// The session's records and slots that need no phone: construction, stop without start, audio
// packets, volume, frame-rate limit and the decoder-switch generations.
#include "capture/CaptureSession.h"
#include "capture/CaptureTeardownCallback.h"
#include "capture/UsbCaptureToken.h"
#include "media/AudioStreamBasicDescription.h"

#include "support/LogCapture.h"
#include "support/PcmAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using capture::CaptureSession;
using capture::CaptureSessionSettings;
using tavrin::test::LogCapture;


// Gives the tests a session that is never started, plus a way to queue audio packets directly.
// Each test changes the session's records through its setters and reads them back.
class CaptureSessionRecordsTest : public ::testing::Test {
protected:
    // Runs before each test body, so the log target is in place before a session is built.
    void SetUp() override { LogCapture::useTestLogFile(); }

    // Returned by pointer so that a test can destroy the session early and check what it leaves
    // behind.
    static std::unique_ptr<CaptureSession> sessionWith(CaptureSessionSettings settings = {})
    {
        return std::make_unique<CaptureSession>("00008110-001A2C3E0E81801E", settings, u"iPhone15,2");
    }

    // Audio queued with the output switched off, so no renderer is made.
    static void queueAudio(CaptureSession& session, int payloads)
    {
        // Sixteen bytes are four whole frames of 16-bit stereo. Each accepted payload becomes one
        // packet with its own sequence number.
        const std::vector<std::uint8_t> bytes(16, 1);
        bool outputDisabled = true;
        for (int i = 0; i < payloads; ++i)
            session.handleAudioPayload(tavrin::test::pcmFormat(), bytes, outputDisabled);
    }
};

TEST_F(CaptureSessionRecordsTest, AFreshSessionIsIdleAndNeverTouchesTheToken)
{
    auto session = sessionWith();
    const auto status = session->status();
    EXPECT_EQ(status.state, 0u);
    EXPECT_EQ(status.message, u"Idle");
    // Both fields are unsigned, so one zero sum shows that neither holds a failure.
    EXPECT_EQ(status.failureKind + status.failureStage, 0u);
    EXPECT_EQ(session->nativeSize(), std::make_pair(1206u, 2622u));
    EXPECT_EQ(session->latestVideoTimestamp(), 0u);
    EXPECT_EQ(session->latestFrame(), nullptr);
    EXPECT_FALSE(session->holdsUsbToken());
    // Stopping a session that never started, even twice, leaves it Idle and does not move it to a
    // stopped state.
    session->stop();
    session->stop();
    EXPECT_EQ(session->status().state, 0u);
    // The session is destroyed first, so the token check also covers its destructor.
    session.reset();
    ASSERT_TRUE(capture::tryAcquireUsbTokenForRefresh());
    // The token belongs to no object here, so it has to be given back or later users in the
    // process would find it taken.
    capture::releaseUsbTokenAfterRefresh();
}

TEST_F(CaptureSessionRecordsTest, SettingsVolumeIsClampedAndTheRestKept)
{
    struct Case {
        float given;
        float stored;
    };
    // One value above the range, one below and one inside it: 1.5 becomes 1, -0.2 becomes 0, and
    // 0.25 stays as given.
    for (const Case c : {Case{1.5f, 1.0f}, Case{-0.2f, 0.0f}, Case{0.25f, 0.25f}}) {
        CaptureSessionSettings settings;
        settings.volume = c.given;
        settings.playAudio = 0;
        settings.renderFpsLimit = 30;
        auto session = sessionWith(settings);
        EXPECT_FLOAT_EQ(session->audioVolume(), c.stored) << c.given;
        EXPECT_FALSE(session->audioEnabled());
        EXPECT_EQ(session->renderFpsLimit(), 30u);
    }
}

TEST_F(CaptureSessionRecordsTest, StopOnAFailedSessionKeepsItsFailure)
{
    auto session = sessionWith();
    session->setError(capture::CaptureFailureKind::Timeout, capture::CaptureFailureStage::QuickTimeHandshake, -2104,
                      u"采集失败：x");
    // On a failed session stop must not overwrite the state, or the reason for the failure would
    // be lost before anyone reads it. The kind, stage, code and message all stay.
    session->stop();
    const auto status = session->status();
    EXPECT_EQ(status.state, 7u);
    EXPECT_EQ(status.failureKind, 9u);
    EXPECT_EQ(status.failureStage, 5u);
    EXPECT_EQ(status.errorCode, -2104);
    EXPECT_EQ(status.message, u"采集失败：x");
    // Setting a state directly takes the other path: unlike stop, it does replace the failure.
    session->setState(capture::CaptureSessionState::Stopped, u"投屏已停止");
    EXPECT_EQ(session->status().failureKind, 0u) << "a state other than 7 clears the failure fields";
}

TEST_F(CaptureSessionRecordsTest, AudioPacketsAreReadByPositionAndCappedAt256)
{
    auto session = sessionWith();
    // Sequences start at 1. With 300 packets and room for 256 the oldest 44 are dropped, which
    // leaves 45 to 300.
    queueAudio(*session, 300);
    EXPECT_EQ(session->queuedAudioPackets(), 256u);
    EXPECT_EQ(session->nextAudioPacket(0)->sequence, 45u);
    // The argument is the last sequence already read, and the answer is the first packet after it.
    // A reader at 0 skips the dropped packets and gets 45, and one at 300 has read everything and
    // gets null.
    EXPECT_EQ(session->nextAudioPacket(45)->sequence, 46u);
    EXPECT_EQ(session->nextAudioPacket(300), nullptr);
    const auto packet = session->nextAudioPacket(299);
    EXPECT_EQ(packet->sampleRate, 48000u);
    EXPECT_EQ(packet->channels, 2u);
    EXPECT_EQ(packet->bitsPerSample, 16u);
    EXPECT_EQ(packet->bytes.size(), 16u);
    EXPECT_FALSE(session->hasAudioRenderer());

    // The queue is emptied but the counter is kept. If it started again at 1, a reader that had
    // reached 300 would see no new packet until the count passed that number.
    session->resetAudioOutput();
    EXPECT_EQ(session->nextAudioPacket(0), nullptr);
    queueAudio(*session, 1);
    EXPECT_EQ(session->nextAudioPacket(0)->sequence, 301u) << "sequences keep counting across a reset";
}

TEST_F(CaptureSessionRecordsTest, UnplayableAudioIsNotQueued)
{
    auto session = sessionWith();
    media::AudioStreamBasicDescription floatFormat = tavrin::test::pcmFormat();
    // In CoreAudio's flags 0x09 is float (1) plus packed (8), without the signed integer flag (4),
    // so these samples are not integer PCM.
    floatFormat.formatFlags = 0x09;
    bool outputDisabled = true;
    const std::vector<std::uint8_t> bytes(16, 1);
    session->handleAudioPayload(floatFormat, bytes, outputDisabled);
    // The format is playable here but the payload is empty, and that is dropped too. The check
    // below covers both calls, since reading from 0 would find either packet.
    session->handleAudioPayload(tavrin::test::pcmFormat(), {}, outputDisabled);
    EXPECT_EQ(session->nextAudioPacket(0), nullptr);
}

TEST_F(CaptureSessionRecordsTest, VolumeAndEnableSettersLogAndIgnoreNonFiniteValues)
{
    auto session = sessionWith();
    LogCapture log;
    session->setAudioVolume(1.5f);
    EXPECT_FLOAT_EQ(session->audioVolume(), 1.0f);
    session->setAudioVolume(-0.25f);
    EXPECT_FLOAT_EQ(session->audioVolume(), 0.0f);
    // Neither value is clamped to an end of the range: the volume stays at the 0 set before. The
    // count of two volume lines further down shows that these calls are not logged either.
    session->setAudioVolume(std::numeric_limits<float>::quiet_NaN());
    session->setAudioVolume(std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(session->audioVolume(), 0.0f);
    session->setAudioEnabled(false);
    // Unlike the volume, the limit is stored as given.
    session->setRenderFpsLimit(500);
    EXPECT_EQ(session->renderFpsLimit(), 500u);
    // The log shows the volume after clamping, so 1.5 appears as 1.000.
    EXPECT_EQ(log.linesContaining("audio volume=1.000").size(), 1u);
    EXPECT_EQ(log.linesContaining("audio volume=0.000").size(), 1u);
    EXPECT_EQ(log.linesContaining("audio volume=").size(), 2u);
    EXPECT_EQ(log.linesContaining("audio playback_enabled=false").size(), 1u);
    EXPECT_EQ(log.linesContaining("video render_fps_limit=500").size(), 1u);
}

// Compares the requested pair of policy and generation with the applied pair. In the last argument
// 0 means nothing is pending, 1 that a request is waiting and 2 that it was rejected. The decoder
// mode is left to the callers.
void expectStatus(const capture::DecoderSwitchStatus& s, std::uint8_t requested, std::uint8_t applied,
                  std::uint64_t requestedGeneration, std::uint64_t appliedGeneration, std::uint32_t state)
{
    EXPECT_EQ(s.requestedPolicy, requested);
    EXPECT_EQ(s.appliedPolicy, applied);
    EXPECT_EQ(s.requestedGeneration, requestedGeneration);
    EXPECT_EQ(s.appliedGeneration, appliedGeneration);
    EXPECT_EQ(s.status, state);
}

TEST_F(CaptureSessionRecordsTest, DecoderPolicyFromTheSettingsIsCurrentAtGenerationOne)
{
    CaptureSessionSettings settings;
    // A policy from the settings counts as both requested and applied, so the worker has no switch
    // to make at the start.
    settings.decoderPolicy = 2;
    auto session = sessionWith(settings);
    const auto status = session->decoderSwitchStatus();
    expectStatus(status, 2, 2, 1, 1, 0);
    EXPECT_EQ(status.decoderMode, 0u);
}

TEST_F(CaptureSessionRecordsTest, DecoderRequestsMakeGenerationsThatTheWorkerCoalesces)
{
    auto session = sessionWith();
    LogCapture log;
    auto& state = session->decoderSwitch();
    session->requestDecoderPolicy(1);
    expectStatus(session->decoderSwitchStatus(), 1, 0, 2, 1, 1);
    // Asking again for the policy already requested makes no new generation and, as the log check
    // below shows, no second log line.
    session->requestDecoderPolicy(1);
    expectStatus(session->decoderSwitchStatus(), 1, 0, 2, 1, 1);
    // Going back to the applied policy is still a new request: the generation rises to 3 and stays
    // pending until it is committed.
    session->requestDecoderPolicy(0);
    expectStatus(session->decoderSwitchStatus(), 0, 0, 3, 1, 1);
    EXPECT_EQ(log.linesContaining("video_worker decoder_switch requested from=auto to=hardware_preferred generation=2")
                  .size(),
              1u);

    std::uint64_t configured = 0;
    const std::uint64_t requested = 3;
    // Policy 1 at generation 2 was overtaken by generation 3. The commit is refused and configured
    // is left untouched, so a late worker cannot report an old choice as applied.
    EXPECT_FALSE(state.commitCoalesced({1, 2}, configured, requested, 1)) << "a pair that is no longer requested";
    EXPECT_EQ(configured, 0u);
    // The current pair {0, 3} is accepted. The applied generation goes from 1 straight to 3, so
    // the request in between is never applied, and the last argument becomes the decoder mode.
    EXPECT_TRUE(state.commitCoalesced(state.requested(), configured, requested, 2));
    EXPECT_EQ(configured, 3u);
    expectStatus(session->decoderSwitchStatus(), 0, 0, 3, 3, 0);
    EXPECT_EQ(session->decoderSwitchStatus().decoderMode, 2u);
}

TEST_F(CaptureSessionRecordsTest, ARejectedTrialStaysRejectedUntilANewRequest)
{
    auto session = sessionWith();
    auto& state = session->decoderSwitch();
    // Three different requests in a row make generations 2, 3 and 4, and only the last pair, {2,
    // 4}, is current.
    session->requestDecoderPolicy(1);
    session->requestDecoderPolicy(0);
    session->requestDecoderPolicy(2);
    ASSERT_EQ(state.requested(), (capture::DecoderPolicyRequest{2, 4}));
    // A rejection must name the current pair, or a late failure of an older trial would condemn
    // the newer request.
    EXPECT_FALSE(state.markRejected({1, 2}));
    EXPECT_TRUE(state.markRejected({2, 4}));
    // The applied side still shows policy 0 at generation 1, because a rejected trial does not
    // replace what was in use.
    expectStatus(session->decoderSwitchStatus(), 2, 0, 4, 1, 2);
    // Repeating the rejected policy does not start another trial. Only a different policy, as
    // below, makes generation 5 and clears the rejection.
    session->requestDecoderPolicy(2);
    expectStatus(session->decoderSwitchStatus(), 2, 0, 4, 1, 2);
    // The applied pair is still {0, 1}, so a mode reported for {2, 4} is ignored.
    state.setDecoderMode({2, 4}, 1);
    EXPECT_EQ(session->decoderSwitchStatus().decoderMode, 0u) << "only the applied pair sets the mode";
    session->requestDecoderPolicy(1);
    expectStatus(session->decoderSwitchStatus(), 1, 0, 5, 1, 1);
}

TEST(CaptureTeardownCallbackTest, RunsOnceAndSwallowsItsFailure)
{
    int calls = 0;
    capture::CaptureTeardownCallback slot = [&calls] {
        ++calls;
        // Thrown after the count, so the test sees that the callback ran. An exception that
        // escaped invokeOnce would fail the test.
        throw std::runtime_error("restore failed");
    };
    capture::invokeOnce(slot);
    // The slot is already empty although its callback threw, so this second call does nothing.
    capture::invokeOnce(slot);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(slot);
}

} // namespace
