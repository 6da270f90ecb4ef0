#include "support/LogCapture.h"
#include "ScaledClock.h"
#include "WiredCaptureFixture.h"
#include "capture/CaptureFailure.h"
#include "capture/UsbConfigurationRestore.h"
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <functional>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using capture::CaptureFailureKind;
using capture::CaptureFailureStage;
using capture::CaptureSessionState;
using tavrin::test::WiredCaptureTest;

// Five times real time: the 8 s PING limit passes in 1.6 s, 10 s of silence in 2 s. Under
// AddressSanitizer the first frame is slower to arrive than 12 s at that pace allows (2.4 s),
// so there the clock runs at half that speed-up.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kTimeScale = 2.5;
#else
constexpr double kTimeScale = 5.0;
#endif

struct Expected {
    CaptureSessionState state;
    CaptureFailureKind kind;
    CaptureFailureStage stage;
    std::int32_t code;
    std::u16string messageStart;
    // Another code the transport may give (a transfer in flight at the unplug ends with I/O).
    std::optional<std::int32_t> alternativeCode = std::nullopt;
};

struct Scenario {
    const char* name;
    std::function<void(sim::StreamPhoneOptions&)> phone;
    // Runs once the session is up; may stop it.
    std::function<void(WiredCaptureTest&)> act;
    Expected expected;
};

class WiredCaptureScenarios : public WiredCaptureTest {
public:
    void runScenario(const Scenario& scenario);

    bool streaming(std::chrono::milliseconds limit) { return waitForState(CaptureSessionState::Streaming, limit); }
    bool ended(std::chrono::milliseconds limit)
    {
        return waitFor([](const auto& status) {
            return status.state == static_cast<std::uint32_t>(CaptureSessionState::Failed)
                || status.state == static_cast<std::uint32_t>(CaptureSessionState::Stopped);
        }, limit);
    }

    tavrin::test::ScaledClock clock_{kTimeScale};
};

void WiredCaptureScenarios::runScenario(const Scenario& scenario)
{
    sim::StreamPhoneOptions phone = tavrin::test::capturePhoneOptions();
    if (scenario.phone)
        scenario.phone(phone);
    startCapture(phone, {}, u"iPhone15,2", &clock_);
    scenario.act(*this);
    ASSERT_TRUE(ended(30s)) << "state " << session_->status().state;
    session_->stop();
    const capture::CaptureSessionStatus status = session_->status();
    EXPECT_EQ(status.state, static_cast<std::uint32_t>(scenario.expected.state));
    EXPECT_EQ(status.failureKind, static_cast<std::uint32_t>(scenario.expected.kind));
    EXPECT_EQ(status.failureStage, static_cast<std::uint32_t>(scenario.expected.stage));
    if (status.errorCode != scenario.expected.alternativeCode) {
        EXPECT_EQ(status.errorCode, scenario.expected.code);
    }
    EXPECT_EQ(status.message.substr(0, scenario.expected.messageStart.size()), scenario.expected.messageStart)
        << std::string(status.message.begin(), status.message.end());
}

// The phone's own fault ends the run.
void waitThenEnd(WiredCaptureTest&) {}

TEST_F(WiredCaptureScenarios, EachEndsWithItsOwnStatus)
{
    const auto waitForStreaming = [](WiredCaptureTest& test) {
        auto& self = static_cast<WiredCaptureScenarios&>(test);
        ASSERT_TRUE(self.streaming(20s));
        std::this_thread::sleep_for(300ms);
    };
    const Scenario scenarios[] = {
        {"no ping", [](auto& phone) { phone.noPing = true; }, waitThenEnd,
         {CaptureSessionState::Failed, CaptureFailureKind::Timeout, CaptureFailureStage::QuickTimeHandshake, -2104,
          u"采集失败：QuickTime endpoint opened but iPhone sent no PING; keep the device unlocked"}},
        {"no video within the limit", [](auto& phone) { phone.frameLimit = 0; }, waitThenEnd,
         {CaptureSessionState::Failed, CaptureFailureKind::NoVideoFrames, CaptureFailureStage::VideoStream, -2105,
          u"采集失败：QuickTime session established but no video frame arrived within 12 seconds"}},
        {"zero dimensions", [](auto& phone) { phone.zeroDimensions = true; }, waitThenEnd,
         {CaptureSessionState::Failed, CaptureFailureKind::InvalidVideoDimensions, CaptureFailureStage::VideoStream,
          -2106, u"采集失败：QuickTime video stream reported invalid zero dimensions"}},
        {"unplug mid-stream", nullptr,
         [&](WiredCaptureTest& test) {
             waitForStreaming(test);
             static_cast<WiredCaptureScenarios&>(test).usbPhone()->unplug();
         },
         {CaptureSessionState::Failed, CaptureFailureKind::DeviceDisconnected, CaptureFailureStage::VideoStream,
          LIBUSB_ERROR_NO_DEVICE, u"采集失败：QuickTime bulk", LIBUSB_ERROR_IO}},
        {"the phone ends mirroring", [](auto& phone) { phone.phoneStopAfterFrames = 40; },
         [&](WiredCaptureTest& test) {
             ASSERT_TRUE(static_cast<WiredCaptureScenarios&>(test).streaming(20s));
             // Greeted again, it answers but sends nothing more.
             sim::StreamPhoneOptions quiet = tavrin::test::capturePhoneOptions();
             quiet.frameLimit = 0;
             static_cast<WiredCaptureScenarios&>(test).endpoint()->restartOnHostPing(quiet);
         },
         {CaptureSessionState::Failed, CaptureFailureKind::SystemClosed, CaptureFailureStage::VideoStream, -2109,
          u"采集失败：The iPhone or iPad ended mirroring while the wired USB device remained connected"}},
        {"restore not confirmed", nullptr,
         [&](WiredCaptureTest& test) {
             waitForStreaming(test);
             auto& self = static_cast<WiredCaptureScenarios&>(test);
             tavrin::sim::UsbPhoneFaults faults;
             faults.ignoreActivation = true;
             self.usbPhone()->setFaults(faults);
             self.session()->stop();
         },
         {CaptureSessionState::Stopped, CaptureFailureKind::UsbConnection, CaptureFailureStage::SessionTeardown, -2108,
          std::u16string(capture::kRestoreUnconfirmedMessage)}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        runScenario(scenario);
        TearDown();
        SetUp();
    }
}

TEST_F(WiredCaptureScenarios, AShortSilenceIsRecoveredByAFastReconnect)
{
    tavrin::test::LogCapture log;
    startCapture(tavrin::test::capturePhoneOptions(), {}, u"iPhone15,2", &clock_);
    ASSERT_TRUE(streaming(20s));
    endpoint_->restartOnHostPing();
    endpoint_->setMuted(true);
    ASSERT_TRUE(waitFor([](const auto& status) { return status.message == u"画面帧率不可用，正在重新连接投屏"; }, 10s));
    EXPECT_EQ(session_->status().state, static_cast<std::uint32_t>(CaptureSessionState::AwaitingPing));
    EXPECT_EQ(session_->status().framesPerSecond, 0.0);
    ASSERT_TRUE(streaming(10s));
    const std::uint64_t framesAfterRecovery = session_->status().videoFrames;
    ASSERT_TRUE(waitFor([&](const auto& status) { return status.videoFrames > framesAfterRecovery + 10; }, 10s));
    session_->stop();
    EXPECT_EQ(session_->status().state, static_cast<std::uint32_t>(CaptureSessionState::Stopped));
    EXPECT_EQ(session_->status().message, u"投屏已停止");
    EXPECT_EQ(log.linesContaining("quicktime_fast_reconnect requested=frame_rate_unavailable attempt=1").size(), 1u);
    EXPECT_EQ(log.linesContaining("quicktime_fast_reconnect recovered=true attempt=1").size(), 1u);
}

TEST_F(WiredCaptureScenarios, NativeModeFallsBackWhenTheObserversLinesStop)
{
    tavrin::test::LogCapture log;
    // The stand-in bridge beside this test reports a few orientations, then falls silent.
    platform::env::set("TAVRIN_TEST_BRIDGE_LINES", "IM_MUX 40123|IM_ORIENTATION 4|IM_ORIENTATION 4|IM_ORIENTATION 4");
    capture::CaptureSessionSettings settings;
    settings.usbProjectionMode = 1;
    startCapture(tavrin::test::capturePhoneOptions(), settings, u"iPad13,8", &clock_);
    ASSERT_TRUE(waitFor([&](const auto&) {
        return !log.linesContaining("fallback=orientation_or_video_unavailable").empty();
    }, 20s)) << "no native fallback";
    // The fallback acts only in native mode, so the run was in it.
    ASSERT_TRUE(waitFor([&](const auto&) { return !log.linesContaining("display reconfigure complete").empty(); }, 30s));
    const std::uint64_t before = session_->status().videoFrames;
    ASSERT_TRUE(waitFor([&](const auto& status) {
        return status.state == static_cast<std::uint32_t>(CaptureSessionState::Streaming) && status.videoFrames > before + 10;
    }, 10s));
    session_->stop();
    platform::env::unset("TAVRIN_TEST_BRIDGE_LINES");
    EXPECT_EQ(session_->status().state, static_cast<std::uint32_t>(CaptureSessionState::Stopped));
}

} // namespace
