// A whole capture through libusb-0.1 on the simulated bus, up to the restore that follows it:
// the switch tool is played by the vendor request it sends and the re-enumeration it waits for,
// usbmuxd by a listing of the phone while it is on the bus in its normal configuration, and the
// device tree by the phone's own presence and configuration.
#include "WiredCaptureFixture.h"
#include "ScaledClock.h"
#include "support/LogCapture.h"

#include "capture/UsbConfigurationRestore.h"
#include "transport/LibusbContext.h"
#include "transport/QtUsbConnection.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;
using capture::CaptureSessionState;
using tavrin::test::LogCapture;

class WiredCaptureThroughLibusb0 : public tavrin::test::WiredCaptureTest {
protected:
    capture::CaptureUsbServices captureServices(platform::Clock& clock) override
    {
        capture::CaptureUsbServices services = WiredCaptureTest::captureServices(clock);
        services.filterChainPreflight = [](std::string_view) { return capture::FilterChainCheck{0, "passed"}; };
        services.activateViaSwitchTool = [this](const transport::UsbCaptureTarget& target) {
            return switchPhone(target, true);
        };
        services.restoreViaSwitchTool = [this](const transport::UsbCaptureTarget& target) {
            ++restoreRuns_;
            return switchPhone(target, false);
        };
        services.usbmuxPresent = [this](std::string_view) {
            return usbPhone_->present() && !usbPhone_->inCaptureMode();
        };
        services.pnpStack = [this](std::string_view) {
            const bool present = usbPhone_->present();
            const bool normal = present && !usbPhone_->inCaptureMode();
            return transport::ApplePnpStack{present, normal, normal};
        };
        services.activeConfiguration = [this](std::string_view) -> std::optional<std::uint8_t> {
            if (!usbPhone_->present())
                return std::nullopt;
            return usbPhone_->activeConfiguration();
        };
        services.reconnectUsbPort = [this](const transport::UsbCaptureTarget&) {
            ++reconnects_;
            return false;
        };
        return services;
    }

    bool switchPhone(const transport::UsbCaptureTarget& target, bool activate)
    {
        const int enumerations = usbPhone_->enumerations();
        transport::LibusbContext context(false);
        const bool sent = activate ? transport::activateQuickTimeLibusb(context.context(), target)
                                   : transport::deactivateQuickTimeLibusb(context.context(), target);
        return sent && usbPhone_->waitForEnumerations(enumerations + 1, 5s);
    }

    void streamThenStop()
    {
        startCapture(tavrin::test::capturePhoneOptions(), {}, u"iPhone15,2", &clock_);
        ASSERT_TRUE(waitForState(CaptureSessionState::Streaming, 20s)) << "state " << session_->status().state;
        EXPECT_EQ(session_->backend(), capture::UsbBackend::Libusb0);
        ASSERT_TRUE(waitFor([](const auto& status) { return status.videoFrames >= 20; }, 10s));
        session_->stop();
    }

    tavrin::test::ScaledClock clock_{4.0};
    std::atomic<int> restoreRuns_{0};
    std::atomic<int> reconnects_{0};
};

TEST_F(WiredCaptureThroughLibusb0, StreamsThenRestoresTheNormalConfigurationThroughTheSwitchTool)
{
    LogCapture log;
    streamThenStop();
    const capture::CaptureSessionStatus status = session_->status();
    EXPECT_EQ(status.state, static_cast<std::uint32_t>(CaptureSessionState::Stopped));
    EXPECT_EQ(status.message, u"投屏已停止");
    EXPECT_FALSE(usbPhone_->inCaptureMode());
    EXPECT_EQ(restoreRuns_.load(), 1);
    EXPECT_EQ(reconnects_.load(), 0);
    EXPECT_EQ(log.linesContaining("usb_restore_gate acquired=true").size(), 1u);
    EXPECT_EQ(log.linesContaining("usb_configuration_restore backend=libusb0 action=disable_requested").size(), 1u);
    EXPECT_EQ(log.linesContaining("usb_configuration_restore backend=libusb0 observation=verified_normal "
                                  "usbmux_exact_present=true pnp_normal_stack=true")
                  .size(),
              1u);
    EXPECT_EQ(log.linesContaining("normal_observed=true disable_requested=true primary_request_sent=false").size(), 1u);
    EXPECT_EQ(log.linesContaining("usb_restore_gate released").size(), 1u);
}

TEST_F(WiredCaptureThroughLibusb0, APhoneThatStaysInTheCaptureConfigurationIsReportedUnconfirmed)
{
    LogCapture log;
    startCapture(tavrin::test::capturePhoneOptions(), {}, u"iPhone15,2", &clock_);
    ASSERT_TRUE(waitForState(CaptureSessionState::Streaming, 20s)) << "state " << session_->status().state;
    tavrin::sim::UsbPhoneFaults faults;
    faults.ignoreActivation = true;
    usbPhone_->setFaults(faults);
    session_->stop();
    const capture::CaptureSessionStatus status = session_->status();
    EXPECT_EQ(status.state, static_cast<std::uint32_t>(CaptureSessionState::Stopped));
    EXPECT_EQ(status.failureKind, static_cast<std::uint32_t>(capture::CaptureFailureKind::UsbConnection));
    EXPECT_EQ(status.failureStage, static_cast<std::uint32_t>(capture::CaptureFailureStage::SessionTeardown));
    EXPECT_EQ(status.errorCode, -2108);
    EXPECT_EQ(status.message, capture::kRestoreUnconfirmedMessage);
    EXPECT_TRUE(usbPhone_->inCaptureMode());
    EXPECT_EQ(restoreRuns_.load(), 1) << "one switch-tool request, however long the phone stays";
    EXPECT_EQ(reconnects_.load(), 0) << "a phone in the capture configuration is not cycled";
    EXPECT_EQ(log.linesContaining("usb_configuration_restore backend=libusb0 result=timeout disable_requested=true")
                  .size(),
              1u);
    EXPECT_EQ(log.linesContaining("usb_restore_unavailable device_fp=").size(), 1u);
}

} // namespace
