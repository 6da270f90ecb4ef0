// Sessions against simulated phones on a umockdev USB bus, through real libusb-1.0 and
// libusb-0.1: start's backend choice and token, activation by each backend, the re-enumeration
// wait, the endpoint open, cancellation and the restore that follows.
#include "capture/CaptureSession.h"
#include "capture/UsbBackendSuccessCounts.h"
#include "capture/UsbCaptureToken.h"
#include "platform/environment.h"
#include "sim/phone/StreamPhoneEndpoint.h"
#include "transport/LibusbContext.h"
#include "transport/QtUsbConnection.h"

#include "support/LogCapture.h"
#include "support/Watchdog.h"
#include "../transport/SimulatedPhoneFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using capture::CaptureSession;
using capture::CaptureSessionState;
using tavrin::test::LogCapture;
namespace sim = tavrin::sim;

// The sessions' clocks run five times fast only: the simulated phone leaves and comes back in
// real time, and on a busy machine it must still return within the re-enumeration limit's real
// share (20 s / 5).
constexpr int BusSpeedUp = 5;

// Real time, plus every sleep of the code under test counted at its full length while it
// lasts only 1/`scale` of it: long limits pass in a fraction of their real time, while real
// waits (the phone's delays, transfer time-outs) still advance the clock as they would on a
// real one. With real time ignored, the clock moves only by those sleeps, so the rounds of a
// limit come out exact however slowly the work between them runs. Counts the re-enumeration
// rounds' waits.
class FastClock final : public platform::Clock {
public:
    enum class RealTime { Counts, Ignored };

    explicit FastClock(int scale, RealTime realTime = RealTime::Counts)
        : scale_(scale), realTime_(realTime), origin_(std::chrono::steady_clock::now())
    {
    }
    MonotonicTime monotonicNow() const override
    {
        if (realTime_ == RealTime::Ignored)
            return origin_ + std::chrono::nanoseconds(sleptNs_.load());
        return std::chrono::steady_clock::now() + std::chrono::nanoseconds(skippedNs_.load());
    }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    void sleepFor(std::chrono::nanoseconds duration) override
    {
        if (duration == 250ms)
            ++roundSleeps_;
        const auto began = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(duration / scale_);
        const auto slept = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began);
        // A sleep that came back late says the machine is busy elsewhere; the simulated phone's
        // real-time steps are late as well, so this sleep skips nothing and the session's limits
        // run in real time until the machine keeps up again.
        if (slept - duration / scale_ < LateWake)
            skippedNs_.fetch_add(std::max<std::int64_t>(duration.count() - slept.count(), 0));
        sleptNs_.fetch_add(duration.count());
    }
    int roundSleeps() const { return roundSleeps_.load(); }

private:
    static constexpr std::chrono::nanoseconds LateWake = 2ms;

    int scale_;
    RealTime realTime_;
    std::chrono::steady_clock::time_point origin_;
    std::atomic<std::int64_t> skippedNs_{0};
    std::atomic<std::int64_t> sleptNs_{0};
    std::atomic<int> roundSleeps_{0};
};

class CaptureSessionUsbTest : public tavrin::test::SimulatedPhoneTest {
protected:
    void SetUp() override
    {
        SimulatedPhoneTest::SetUp();
        platform::env::set("TAVRIN_USB_ACTIVATION_SETTLE_MS", "5");
    }
    void TearDown() override
    {
        platform::env::unset("TAVRIN_USB_ACTIVATION_SETTLE_MS");
        SimulatedPhoneTest::TearDown();
    }

    // The machine around the session: a filter-chain verdict, no usbmux service, and the switch
    // tool played by what it does to the phone: the switch request, then the watch until the
    // phone has come back on the bus.
    capture::CaptureUsbServices services(std::int32_t verdict, platform::Clock& clock)
    {
        capture::CaptureUsbServices s;
        s.filterChainPreflight = [verdict](std::string_view) {
            return capture::FilterChainCheck{verdict, verdict == 0 ? "passed" : "legacy filter stacked"};
        };
        s.activateViaSwitchTool = [this](const transport::UsbCaptureTarget& target) {
            ++switchToolRuns_;
            sim::SimulatedUsbPhone* phone = phoneWithSerial(target.serial);
            const int enumerations = phone ? phone->enumerations() : 0;
            transport::LibusbContext context(false);
            if (!transport::activateQuickTimeLibusb(context.context(), target))
                return false;
            return phone && phone->waitForEnumerations(enumerations + 1, 5s);
        };
        s.productIdHint = [](std::string_view) -> std::uint16_t { return 0; };
        s.clock = &clock;
        return s;
    }

    std::unique_ptr<CaptureSession> session(const std::string& udid, std::int32_t verdict, platform::Clock& clock,
                                            std::u16string productType = u"iPhone15,2")
    {
        return std::make_unique<CaptureSession>(udid, capture::CaptureSessionSettings{}, std::move(productType),
                                                services(verdict, clock));
    }

    static bool waitForState(CaptureSession& session, CaptureSessionState state, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (session.status().state == static_cast<std::uint32_t>(state))
                return true;
            if (session.status().state == static_cast<std::uint32_t>(CaptureSessionState::Failed) &&
                state != CaptureSessionState::Failed)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    static std::string describe(CaptureSession& session)
    {
        const auto status = session.status();
        return "state " + std::to_string(status.state) + " stage " + std::to_string(status.failureStage) +
               " code " + std::to_string(status.errorCode) + " message " +
               std::string(status.message.begin(), status.message.end());
    }

    static bool tokenIsFree()
    {
        if (!capture::tryAcquireUsbTokenForRefresh())
            return false;
        capture::releaseUsbTokenAfterRefresh();
        return true;
    }

    sim::SimulatedUsbPhone& attach(sim::UsbPhoneOptions options = {})
    {
        phones_.push_back(&attachPhone(options));
        return *phones_.back();
    }
    sim::SimulatedUsbPhone* phoneWithSerial(const std::string& serial)
    {
        for (sim::SimulatedUsbPhone* phone : phones_)
            if (phone->serial() == serial)
                return phone;
        return nullptr;
    }

    std::vector<sim::SimulatedUsbPhone*> phones_;
    std::atomic<int> switchToolRuns_{0};
};

TEST_F(CaptureSessionUsbTest, Libusb1ActivatesByItsVendorRequestAndReachesTheEndpoint)
{
    // The restore only trusts a normal phone once it has seen it leave the bus, as a real one
    // does for a while when it switches back. It looks every 200 ms of the session's clock, so
    // the phone stays away for several looks even when a busy machine makes each look slow.
    sim::UsbPhoneOptions options;
    options.reEnumerationAbsence = 600ms;
    auto& phone = attachPhone(options);
    FastClock clock(BusSpeedUp);
    LogCapture log;
    auto s = session(phone.serial(), 1, clock);
    s->start();
    EXPECT_TRUE(s->holdsUsbToken());
    ASSERT_TRUE(waitForState(*s, CaptureSessionState::AwaitingPing)) << describe(*s);
    EXPECT_EQ(s->status().message, u"已连接 QuickTime 端点，等待 PING");
    EXPECT_EQ(s->backend(), capture::UsbBackend::Libusb1);
    EXPECT_TRUE(phone.inCaptureMode());
    EXPECT_EQ(phone.activationRequests(), (std::vector<std::uint16_t>{2}));
    EXPECT_EQ(switchToolRuns_.load(), 0);
    EXPECT_EQ(capture::usbBackendSuccessCounts()[0], 1u);
    EXPECT_FALSE(capture::tryAcquireUsbTokenForRefresh()) << "a device scan during the set-up is refused";
    EXPECT_EQ(s->nativeSize(), std::make_pair(1179u, 2556u));

    EXPECT_EQ(log.linesContaining("usb_backend_attempt backend=libusb1 selected topology=1:1 quicktime_descriptor=false "
                                  "usbdk=false")
                  .size(),
              1u);
    EXPECT_EQ(log.linesContaining("display_size_source=model").size(), 1u);
    EXPECT_EQ(log.linesContaining("usb_activation requested device_fp=anon-").size(), 1u);
    EXPECT_EQ(log.linesContaining("backend=libusb1 target_ready=true config=5").size(), 1u);
    EXPECT_EQ(log.linesContaining("quicktime_handshake_start").size(), 1u);

    s->stop();
    EXPECT_EQ(s->status().state, 6u);
    EXPECT_EQ(s->status().message, u"投屏已停止");
    EXPECT_EQ(capture::usbBackendSuccessCounts()[0], 0u);
    EXPECT_TRUE(tokenIsFree());
    EXPECT_EQ(phone.activationRequests(), (std::vector<std::uint16_t>{2, 0})) << "the restore asks for the normal "
                                                                                "configuration";
}

TEST_F(CaptureSessionUsbTest, Libusb0ActivatesThroughTheSwitchToolWithTheSettleDelay)
{
    auto& phone = attach();
    FastClock clock(BusSpeedUp);
    LogCapture log;
    auto s = session(phone.serial(), 0, clock);
    s->start();
    ASSERT_TRUE(waitForState(*s, CaptureSessionState::AwaitingPing)) << describe(*s);
    EXPECT_EQ(s->backend(), capture::UsbBackend::Libusb0);
    EXPECT_EQ(switchToolRuns_.load(), 1);
    EXPECT_TRUE(phone.inCaptureMode());
    EXPECT_EQ(log.linesContaining("usb_backend_attempt backend=libusb0 selected").size(), 1u);
    EXPECT_EQ(log.linesContaining("usb_activation requested").size(), 1u);
    EXPECT_EQ(log.linesContaining("helper_succeeded=true acknowledgment_scope=pnp_transition").size(), 1u);
    EXPECT_EQ(log.linesContaining("usb_reenumeration device_fp=").size(), 1u);
    EXPECT_EQ(log.linesContaining("usb_activation_settle device_fp=").size(), 1u);
    EXPECT_EQ(log.linesContaining("requested_ms=5 ").size(), 1u);
    EXPECT_EQ(log.linesContaining("newly_activated_libusb0=true usb_backend=libusb0").size(), 1u);
    EXPECT_EQ(capture::usbBackendSuccessCounts()[2], 1u);
    s->stop();
    EXPECT_EQ(s->status().state, 6u);
    EXPECT_TRUE(tokenIsFree());
}

TEST_F(CaptureSessionUsbTest, APhoneAlreadyInTheCaptureConfigurationIsAdopted)
{
    auto& phone = attachCapturePhone();
    FastClock clock(BusSpeedUp);
    LogCapture log;
    auto s = session(phone.serial(), 0, clock);
    s->start();
    ASSERT_TRUE(waitForState(*s, CaptureSessionState::AwaitingPing)) << describe(*s);
    EXPECT_EQ(switchToolRuns_.load(), 0);
    EXPECT_EQ(log.linesContaining("action=adopt_existing_exact_serial").size(), 1u);
    EXPECT_TRUE(log.linesContaining("usb_activation_settle").empty());
    s->stop();
}

TEST_F(CaptureSessionUsbTest, TheMostUsedBackendGoesFirstWhenTheFilterChainPassed)
{
    auto& phone = attachPhone();
    FastClock clock(BusSpeedUp);
    capture::recordUsbBackendSuccess(capture::UsbBackend::Libusb1);
    LogCapture log;
    auto s = session(phone.serial(), 0, clock);
    s->start();
    EXPECT_EQ(s->backend(), capture::UsbBackend::Libusb1);
    EXPECT_TRUE(log.linesContaining("usb_backend_attempt backend=libusb0").empty());
    s->stop();
    capture::revokeUsbBackendSuccess(capture::UsbBackend::Libusb1);
}

TEST_F(CaptureSessionUsbTest, NoBackendSeesAnAbsentPhone)
{
    attachPhone();
    FastClock clock(BusSpeedUp);
    auto s = session("00008030-0000000000000000", 0, clock);
    try {
        s->start();
        FAIL() << "start found a phone that is not there";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("libusb UsbDk backend failed", 0), 0u) << "the last failure text comes first: " << text;
        EXPECT_NE(text.find("; backend_attempts=libusb0:begin; libusb0:target_not_found; libusb1:begin; "
                            "libusb1:target_not_found; usbdk:begin; usbdk:exception="),
                  std::string::npos)
            << text;
    }
    EXPECT_FALSE(s->holdsUsbToken());
    EXPECT_TRUE(tokenIsFree());
    EXPECT_EQ(s->status().state, 0u);
    s->stop();
}

TEST_F(CaptureSessionUsbTest, ASecondStartWaitsForTheFirstCapturesToken)
{
    auto& first = attachPhoneAt("00008110-001A2C3E0E81801E", 1);
    auto& second = attachPhoneAt("00008101-000A1B2C3D4E5F60", 2);
    FastClock clock(BusSpeedUp);
    auto a = session(first.serial(), 1, clock);
    auto b = session(second.serial(), 1, clock);
    a->start();
    ASSERT_TRUE(waitForState(*a, CaptureSessionState::AwaitingPing)) << describe(*a);

    // Outlives the future, whose destruction waits for the start.
    tavrin::test::Watchdog watch(60s, "the second session's start once the first one stopped");
    auto startingB = std::async(std::launch::async, [&b] { b->start(); });
    EXPECT_EQ(startingB.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(b->status().state, 0u);
    EXPECT_FALSE(second.inCaptureMode());

    a->stop();
    ASSERT_EQ(startingB.wait_for(10s), std::future_status::ready);
    startingB.get();
    ASSERT_TRUE(waitForState(*b, CaptureSessionState::AwaitingPing)) << describe(*b);
    EXPECT_TRUE(second.inCaptureMode());
    b->stop();
    EXPECT_TRUE(tokenIsFree());
}

TEST_F(CaptureSessionUsbTest, APhoneThatNeverComesBackFailsAfterTheReEnumerationLimit)
{
    sim::UsbPhoneOptions options;
    options.faults.ignoreActivation = true;
    auto& phone = attachPhone(options);
    FastClock clock(400, FastClock::RealTime::Ignored);
    LogCapture log;
    auto s = session(phone.serial(), 1, clock);
    s->start();
    ASSERT_TRUE(waitForState(*s, CaptureSessionState::Failed)) << describe(*s);
    const auto status = s->status();
    EXPECT_EQ(status.failureKind, 1u);
    EXPECT_EQ(status.failureStage, 3u);
    EXPECT_EQ(status.errorCode, -2102);
    EXPECT_EQ(status.message, u"采集失败：Apple device did not expose a stable QuickTime USB interface after activation");
    EXPECT_EQ(clock.roundSleeps(), 80);
    EXPECT_EQ(log.linesContaining("usb_reenumeration descriptor_timeout").size(), 1u);
    EXPECT_EQ(log.linesContaining("fallback=disabled").size(), 1u);
    s->stop();
    EXPECT_EQ(s->status().state, 7u) << "stop keeps the failure";
    EXPECT_TRUE(tokenIsFree());
}

TEST_F(CaptureSessionUsbTest, StopDuringTheReEnumerationWaitCancelsAndRestoresOnce)
{
    sim::UsbPhoneOptions options;
    options.faults.ignoreActivation = true;
    auto& phone = attachPhone(options);
    FastClock clock(BusSpeedUp);
    LogCapture log;
    auto s = session(phone.serial(), 1, clock);
    s->start();
    ASSERT_TRUE(waitForState(*s, CaptureSessionState::AwaitingReconnect)) << describe(*s);
    EXPECT_EQ(s->status().message, u"等待 Apple 设备以 QuickTime 配置重新连接");
    s->stop();
    EXPECT_EQ(s->status().state, 6u);
    EXPECT_EQ(s->status().message, u"投屏已取消");
    // The phone never left its normal configuration, so the restore finds it normal and has
    // nothing to switch back.
    EXPECT_EQ(log.linesContaining("usb_configuration_restore backend=libusb1 result=normal disable_requested=false")
                  .size(),
              1u);
    EXPECT_EQ(phone.activationRequests(), (std::vector<std::uint16_t>{2}));
    EXPECT_TRUE(tokenIsFree());
}

TEST_F(CaptureSessionUsbTest, AnUnknownIpadFallsBackToTheIpadPanel)
{
    auto& phone = attachCapturePhone();
    FastClock clock(BusSpeedUp);
    LogCapture log;
    auto s = session(phone.serial(), 1, clock, u"iPad99,1");
    s->start();
    ASSERT_TRUE(waitForState(*s, CaptureSessionState::AwaitingPing)) << describe(*s);
    EXPECT_EQ(s->nativeSize(), std::make_pair(1640u, 2360u));
    EXPECT_EQ(log.linesContaining("product_type=iPad99,1 usb_display_size=1640x2360 display_size_source=fallback")
                  .size(),
              1u);
    s->stop();
}

TEST_F(CaptureSessionUsbTest, TheOpenedEndpointReadsThePhonesGreeting)
{
    const ::sim::VideoFixture video = ::sim::VideoFixture::load("h264_high_1170x2532");
    ::sim::StreamPhoneOptions streamOptions;
    streamOptions.video = &video;
    sim::StreamPhoneEndpoint stream(streamOptions);
    auto& phone = attachCapturePhone();
    phone.setBulkEndpointHandler(stream);
    FastClock clock(BusSpeedUp);
    auto s = session(phone.serial(), 1, clock);
    s->start();
    ASSERT_TRUE(waitForState(*s, CaptureSessionState::AwaitingPing)) << describe(*s);
    bool greetingTaken = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!greetingTaken && std::chrono::steady_clock::now() < deadline) {
        stream.withPhone([&greetingTaken](const ::sim::SimulatedStreamPhone& p) { greetingTaken = !p.hasOutgoing(); });
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(greetingTaken) << "the host's reads drain what the phone sends";
    s->stop();
}

} // namespace
