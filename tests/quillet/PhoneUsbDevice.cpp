#include "PhoneUsbDevice.h"

#include <chrono>

namespace tavrin::test {

using quillet::UsbConfigurationInfo;
using quillet::UsbInterfaceInfo;

PhoneUsbDevice::PhoneUsbDevice(std::shared_ptr<sim::BulkEndpointHandler> pipes, PhoneUsbOptions options)
    : pipes_(std::move(pipes)), options_(std::move(options))
{
    pipes_->setDeviceBytesReady([this] {
        std::lock_guard lock(lock_);
        ready_ = true;
        bytesReady_.notify_all();
    });
}

PhoneUsbDevice::~PhoneUsbDevice()
{
    pipes_->setDeviceBytesReady({});
}

std::vector<UsbConfigurationInfo> PhoneUsbDevice::configurations()
{
    const auto muxInterface = [&](std::uint8_t number) {
        UsbInterfaceInfo mux{number, 0, 0xFF, 0xFE, {}};
        if (options_.withEndpoints)
            mux.endpoints = {{0x85, 0x02, 512}, {0x04, 0x02, options_.outMaxPacket}};
        return mux;
    };
    std::vector<UsbConfigurationInfo> configurations{
        {1, {{0, 0, 0x06, 0x01, {}}}},
        {4, {{0, 0, 0x06, 0x01, {}}, muxInterface(1)}},
    };
    if (options_.captureConfiguration)
        configurations.push_back({5, {{0, 0, 0x06, 0x01, {}}, muxInterface(1), {2, 0, 0xFF, 0x2A, {{0x86, 0x02, 512}, {0x06, 0x02, 512}}}}});
    return configurations;
}

void PhoneUsbDevice::claimInterface(int)
{
    std::lock_guard lock(lock_);
    claimed_ = true;
}

void PhoneUsbDevice::releaseInterface(int)
{
    std::lock_guard lock(lock_);
    claimed_ = false;
}

bool PhoneUsbDevice::claimed() const
{
    std::lock_guard lock(lock_);
    return claimed_;
}

std::uint64_t PhoneUsbDevice::bulkWrites() const
{
    std::lock_guard lock(lock_);
    return writes_;
}

void PhoneUsbDevice::failReads(int code)
{
    std::lock_guard lock(lock_);
    readFailure_ = code;
    bytesReady_.notify_all();
}

std::size_t PhoneUsbDevice::bulkRead(std::uint8_t, std::span<std::uint8_t> out, unsigned int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(lock_);
    for (;;) {
        if (readFailure_)
            throw quillet::UsbError("libusb_bulk_transfer failed: LIBUSB_ERROR_NO_DEVICE", *readFailure_, false);
        ready_ = false;
        lock.unlock();
        const sim::DeviceBytes bytes = pipes_->nextDeviceBytes(out);
        lock.lock();
        if (bytes.count > 0)
            return bytes.count;
        if (!bytesReady_.wait_until(lock, deadline, [&] { return ready_ || readFailure_.has_value(); }))
            throw quillet::UsbError("libusb_bulk_transfer failed: LIBUSB_ERROR_TIMEOUT", -7, true);
    }
}

std::size_t PhoneUsbDevice::bulkWrite(std::uint8_t, std::span<const std::uint8_t> bytes, unsigned int)
{
    {
        std::lock_guard lock(lock_);
        ++writes_;
    }
    pipes_->hostWrote(bytes);
    return bytes.size();
}

} // namespace tavrin::test
