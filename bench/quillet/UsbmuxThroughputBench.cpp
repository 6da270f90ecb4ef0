// usbmux over the simulated bus (real libusb-1.0 under umockdev): each way's data rate beside
// the raw bulk read rate of the same pipes in the same run (target: at least 80 %), and
// Connect-to-Result through the loopback server (target: under 10 ms).
#include "qt/usb/IosUsbDevice.h"
#include "qt/usbmux_usb/UsbMuxTransport.h"
#include "qt/usbmuxd_server/UsbmuxdThread.h"
#include "sim/phone_usb/SimulatedUsbBus.h"
#include "sim/phone_usb/SimulatedUsbPhone.h"
#include "sim/phone_usb/UsbEmulation.h"
#include "sim/usbmux_phone/EmulatedMuxPhone.h"

#include "device/PropertyList.h"
#include "transport/UsbmuxFrame.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kVolume = 64 << 20;

double mibPerSecond(std::size_t bytes, Clock::duration took)
{
    return static_cast<double>(bytes) / 1048576.0 / std::chrono::duration<double>(took).count();
}

std::shared_ptr<quillet::UsbDevice> capturePhoneDevice(const std::string& serial)
{
    const auto devices = quillet::find_devices(quillet::get_backend("libusb1"), serial);
    if (devices.empty())
        throw std::runtime_error("the simulated phone is not on the bus");
    return devices[0].dev;
}

double rawBulkRate()
{
    tavrin::sim::SimulatedUsbBus bus;
    tavrin::sim::UsbPhoneOptions options;
    options.startInCaptureMode = true;
    auto& phone = bus.attachPhone(options);
    phone.stream().setEndlessDeviceBytes(true);
    auto device = capturePhoneDevice(options.serial);
    device->claimInterface(1);
    std::vector<std::uint8_t> buffer(65536);
    std::size_t total = 0;
    const auto began = Clock::now();
    while (total < kVolume)
        total += device->bulkRead(0x84, buffer, 1000);
    const double rate = mibPerSecond(total, Clock::now() - began);
    device->releaseInterface(1);
    return rate;
}

std::int64_t connectResultMicroseconds(std::uint16_t port)
{
    asio::io_context context;
    asio::ip::tcp::socket socket(context);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    plist::Value::DictionaryType request{{"MessageType", plist::Value("Connect")},
                                         {"DeviceID", plist::Value(1)},
                                         {"PortNumber", plist::Value(7 << 8)}};
    const std::string frame = transport::encodeUsbmuxFrame(1, 8, 1, plist::serialize(plist::Value(request)));
    const auto began = Clock::now();
    asio::write(socket, asio::buffer(frame));
    std::string header(16, '\0');
    asio::read(socket, asio::buffer(header));
    std::string body(transport::decodeUsbmuxHeader(header).length - 16, '\0');
    asio::read(socket, asio::buffer(body));
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
}

} // namespace

int main(int, char** argv)
{
    tavrin::sim::restartUnderUsbEmulationIfNeeded(argv);
    const double raw = rawBulkRate();

    tavrin::sim::EmulatedMuxPhone emulated;
    emulated.mux.addService(7, tavrin::sim::echoService());
    emulated.mux.addService(8, tavrin::sim::sinkService());
    emulated.mux.addService(9, tavrin::sim::sourceService(kVolume));
    const auto& options = emulated.options;
    quillet::UsbMuxTransport transport(capturePhoneDevice(options.serial), options.serial);
    transport.start();

    auto sink = transport.mux()->connect(8);
    const std::vector<std::uint8_t> chunk(65536, 0x5A);
    auto began = Clock::now();
    for (std::size_t sent = 0; sent < kVolume; sent += chunk.size())
        sink->send(chunk);
    const double hostToPhone = mibPerSecond(kVolume, Clock::now() - began);
    sink->close();

    began = Clock::now();
    auto source = transport.mux()->connect(9);
    std::size_t received = 0;
    while (received < kVolume) {
        const auto piece = source->recv(65536, std::chrono::seconds(5));
        if (piece.empty())
            break;
        received += piece.size();
    }
    const double phoneToHost = mibPerSecond(received, Clock::now() - began);
    source->close();

    quillet::UsbmuxdThread server(transport.mux(), options.serial);
    const std::string address = server.start();
    const auto port = static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    std::vector<std::int64_t> latencies;
    for (int i = 0; i < 50; ++i)
        latencies.push_back(connectResultMicroseconds(port));
    std::sort(latencies.begin(), latencies.end());
    server.stop();
    transport.close();

    std::printf("raw bulk read (yardstick)     %8.1f MiB/s\n", raw);
    std::printf("usbmux host->phone            %8.1f MiB/s  %5.1f %% of raw (target >= 80 %%)\n", hostToPhone,
                100.0 * hostToPhone / raw);
    std::printf("usbmux phone->host            %8.1f MiB/s  %5.1f %% of raw (target >= 80 %%)\n", phoneToHost,
                100.0 * phoneToHost / raw);
    std::printf("Connect to Result (median)    %8.2f ms    (target < 10 ms; max %.2f ms)\n",
                static_cast<double>(latencies[latencies.size() / 2]) / 1000.0,
                static_cast<double>(latencies.back()) / 1000.0);
    return 0;
}
