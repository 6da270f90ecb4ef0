#pragma once
// A phone's USB device as the bridge's USB layer sees it, in the process: descriptors of the
// normal or screen-capture configuration and the usbmux interface's bulk pipes leading to a
// simulated phone's mux side. Faults: a failing read, a refused claim, missing endpoints.
#include "qt/usb/UsbAccess.h"
#include "sim/phone_usb/BulkEndpointHandler.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tavrin::test {

struct PhoneUsbOptions {
    std::string serial = "00008110001A2C3E0E81801E";
    bool captureConfiguration = true;
    int bus = 1;
    int address = 7;
    std::uint16_t productId = 0x12A8;
    std::uint16_t outMaxPacket = 512;
    bool withEndpoints = true;
};

class PhoneUsbDevice final : public quillet::UsbDevice {
public:
    // Shares the pipes' owner: the bridge's reader thread may hold the device a little past close.
    PhoneUsbDevice(std::shared_ptr<sim::BulkEndpointHandler> pipes, PhoneUsbOptions options = {});
    ~PhoneUsbDevice() override;

    // The next reads fail with this libusb error number (a lost device is -4).
    void failReads(int code);
    bool claimed() const;
    std::uint64_t bulkWrites() const;

    std::uint16_t vendorId() const override { return 0x05AC; }
    std::uint16_t productId() const override { return options_.productId; }
    int busNumber() const override { return options_.bus; }
    int deviceAddress() const override { return options_.address; }
    std::vector<quillet::UsbConfigurationInfo> configurations() override;
    std::string serialString() override { return options_.serial; }
    int activeConfiguration() override { return options_.captureConfiguration ? 5 : 4; }
    void claimInterface(int number) override;
    void releaseInterface(int number) override;
    void clearHalt(std::uint8_t) override {}
    std::size_t bulkRead(std::uint8_t endpoint, std::span<std::uint8_t> out, unsigned int timeoutMs) override;
    std::size_t bulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> bytes, unsigned int timeoutMs) override;

private:
    std::shared_ptr<sim::BulkEndpointHandler> pipes_;
    PhoneUsbOptions options_;
    mutable std::mutex lock_;
    std::condition_variable bytesReady_;
    bool ready_ = false;
    std::optional<int> readFailure_;
    bool claimed_ = false;
    std::uint64_t writes_ = 0;
};

} // namespace tavrin::test
