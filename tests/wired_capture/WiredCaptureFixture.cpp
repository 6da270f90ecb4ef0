#include "WiredCaptureFixture.h"
#include "support/LogCapture.h"

#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/process_info.h"

#include <thread>

namespace tavrin::test {

const ::sim::VideoFixture& captureFixture()
{
    static const ::sim::VideoFixture fixture = ::sim::VideoFixture::load("h264_high_1170x2532");
    return fixture;
}

::sim::StreamPhoneOptions capturePhoneOptions()
{
    ::sim::StreamPhoneOptions options;
    options.video = &captureFixture();
    return options;
}

void WiredCaptureTest::SetUp()
{
    ASSERT_TRUE(tavrin::sim::SimulatedUsbBus::emulationActive()) << "run under umockdev's preload library";
    if (!platform::env::isDefined("TAVRIN_LOG_FILE"))
        platform::env::set("TAVRIN_LOG_FILE", (platform::paths::temporaryDirectory() /
                                               ("tavrin-wired-capture-" + std::to_string(platform::currentProcessId()) +
                                                ".log")).string());
    LogCapture::useTestLogFile();
    bus_ = std::make_unique<tavrin::sim::SimulatedUsbBus>();
}

void WiredCaptureTest::TearDown()
{
    if (session_)
        session_->stop();
    session_.reset();
    bus_.reset();
    endpoint_.reset();
}

void WiredCaptureTest::startCapture(::sim::StreamPhoneOptions stream, capture::CaptureSessionSettings settings,
                                    std::u16string productType, platform::Clock* clock)
{
    endpoint_ = std::make_unique<tavrin::sim::StreamPhoneEndpoint>(std::move(stream), 60.0);
    tavrin::sim::UsbPhoneOptions usb;
    usb.reEnumerationAbsence = std::chrono::milliseconds(300);
    usbPhone_ = &bus_->attachPhone(usb);
    usbPhone_->setBulkEndpointHandler(*endpoint_);

    session_ = std::make_shared<capture::CaptureSession>(usbPhone_->serial(), settings, std::move(productType),
                                                         captureServices(clock ? *clock : platform::systemClock()));
    session_->start();
}

capture::CaptureUsbServices WiredCaptureTest::captureServices(platform::Clock& clock)
{
    capture::CaptureUsbServices services;
    // Indeterminate: libusb-1.0 first, as on a machine whose filter chain cannot be read.
    services.filterChainPreflight = [](std::string_view) { return capture::FilterChainCheck{2, "test"}; };
    services.activateViaSwitchTool = [](const transport::UsbCaptureTarget&) { return false; };
    services.productIdHint = [](std::string_view) -> std::uint16_t { return 0; };
    services.clock = &clock;
    return services;
}

bool WiredCaptureTest::waitFor(const std::function<bool(const capture::CaptureSessionStatus&)>& done,
                               std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done(session_->status()))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done(session_->status());
}

bool WiredCaptureTest::waitForState(capture::CaptureSessionState state, std::chrono::milliseconds limit)
{
    return waitFor([state](const capture::CaptureSessionStatus& status) {
        return status.state == static_cast<std::uint32_t>(state);
    }, limit);
}

} // namespace tavrin::test
