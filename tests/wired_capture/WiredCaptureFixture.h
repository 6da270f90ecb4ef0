#pragma once
// One wired capture against one simulated phone on a simulated USB bus: the phone's USB side on
// umockdev with its stream side behind the bulk pipes, and a session started the way the C
// interface starts one.
#include "capture/CaptureSession.h"
#include "sim/phone/StreamPhoneEndpoint.h"
#include "sim/phone_stream/VideoFixture.h"
#include "sim/phone_usb/SimulatedUsbBus.h"
#include "sim/phone_usb/SimulatedUsbPhone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tavrin::test {

const ::sim::VideoFixture& captureFixture();
::sim::StreamPhoneOptions capturePhoneOptions();

class WiredCaptureTest : public ::testing::Test {
public:
    tavrin::sim::SimulatedUsbPhone* usbPhone() { return usbPhone_; }
    tavrin::sim::StreamPhoneEndpoint* endpoint() { return endpoint_.get(); }
    capture::CaptureSession* session() { return session_.get(); }

protected:
    void SetUp() override;
    void TearDown() override;

    // Attaches the phone (normal configuration) and starts a session for it.
    void startCapture(::sim::StreamPhoneOptions stream, capture::CaptureSessionSettings settings = {},
                      std::u16string productType = u"iPhone15,2", platform::Clock* clock = nullptr);
    // The machine around the session; by default an unreadable filter chain (libusb-1.0 first)
    // and no switch tool.
    virtual capture::CaptureUsbServices captureServices(platform::Clock& clock);
    // Polls the status until `done` holds or the real time passes.
    bool waitFor(const std::function<bool(const capture::CaptureSessionStatus&)>& done,
                 std::chrono::milliseconds limit);
    bool waitForState(capture::CaptureSessionState state, std::chrono::milliseconds limit);

    std::unique_ptr<tavrin::sim::SimulatedUsbBus> bus_;
    tavrin::sim::SimulatedUsbPhone* usbPhone_ = nullptr;
    std::unique_ptr<tavrin::sim::StreamPhoneEndpoint> endpoint_;
    std::shared_ptr<capture::CaptureSession> session_;
};

} // namespace tavrin::test
