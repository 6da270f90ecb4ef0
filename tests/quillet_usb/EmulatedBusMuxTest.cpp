// The bridge's USB road on real libusb-1.0 under umockdev: the simulated phone, in its
// screen-capture configuration, carries the simulated mux on its usbmux interface pipes.
#include "qt/usb/IosUsbDevice.h"
#include "qt/usbmux_usb/UsbMuxTransport.h"
#include "sim/usbmux_phone/EmulatedMuxPhone.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

TEST(EmulatedBusMux, EchoesThroughTheUsbmuxInterfaceOfACapturePhone)
{
    ASSERT_TRUE(tavrin::sim::SimulatedUsbBus::emulationActive()) << "run under umockdev's preload library";
    tavrin::sim::EmulatedMuxPhone emulated;
    emulated.mux.addService(7, tavrin::sim::echoService());
    const auto& options = emulated.options;

    const auto devices = quillet::find_devices(quillet::get_backend("libusb1"), std::string(options.serial));
    ASSERT_EQ(devices.size(), 1U);
    EXPECT_TRUE(devices[0].activated());
    quillet::UsbMuxTransport transport(devices[0].dev, devices[0].serial);
    transport.start();
    EXPECT_EQ(transport.mux()->version(), 2);
    auto connection = transport.mux()->connect(7);
    quillet::Bytes data(300000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 11);
    connection->send(data);
    quillet::Bytes back;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (back.size() < data.size() && std::chrono::steady_clock::now() < deadline) {
        const quillet::Bytes piece = connection->recv(65536, 200ms);
        back.insert(back.end(), piece.begin(), piece.end());
    }
    EXPECT_TRUE(back == data) << "echoed " << back.size() << " of " << data.size() << " bytes";
    transport.close();
    EXPECT_FALSE(transport.failure_reason() && transport.failure_reason()->starts_with("USB read failed"));
}

} // namespace
