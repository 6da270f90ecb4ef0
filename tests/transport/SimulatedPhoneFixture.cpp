#include "SimulatedPhoneFixture.h"

#include "support/LogCapture.h"

namespace tavrin::test {

void SimulatedPhoneTest::SetUp()
{
    ASSERT_TRUE(sim::SimulatedUsbBus::emulationActive()) << "run under umockdev's preload library";
    LogCapture::useTestLogFile();
    bus_ = std::make_unique<sim::SimulatedUsbBus>();
}

void SimulatedPhoneTest::TearDown()
{
    bus_.reset();
}

sim::SimulatedUsbPhone& SimulatedPhoneTest::attachPhone(const sim::UsbPhoneOptions& options)
{
    return bus_->attachPhone(options);
}

sim::SimulatedUsbPhone& SimulatedPhoneTest::attachCapturePhone(sim::UsbPhoneOptions options)
{
    options.startInCaptureMode = true;
    return bus_->attachPhone(options);
}

sim::SimulatedUsbPhone& SimulatedPhoneTest::attachPhoneAt(std::string serial, std::uint8_t port, bool captureMode)
{
    sim::UsbPhoneOptions options;
    options.serial = std::move(serial);
    options.port = port;
    options.startInCaptureMode = captureMode;
    return bus_->attachPhone(options);
}

std::vector<std::uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

} // namespace tavrin::test
