#pragma once
// What a simulated USB device answers; the usbdevfs emulation turns the host library's ioctls
// into these calls. Every result is 0 or a negative errno, as the kernel reports them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavrin::sim {

struct ControlSetup {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

struct ControlAnswer {
    int status = 0;
    std::vector<std::uint8_t> data;
};

struct BulkAnswer {
    int status = 0;
    std::size_t count = 0;
    // IN only: the device sent all it had and ends the transfer here, with a zero-length
    // packet when the last one was whole.
    bool endOfWrite = false;
};

class UsbDeviceBehaviour {
public:
    virtual ~UsbDeviceBehaviour() = default;

    virtual ControlAnswer control(const ControlSetup& setup, std::span<const std::uint8_t> outData) = 0;
    virtual int claimInterface(unsigned int interfaceNumber) = 0;
    virtual int releaseInterface(unsigned int interfaceNumber) = 0;
    virtual int setInterface(unsigned int interfaceNumber, unsigned int alternateSetting) = 0;
    virtual int setConfiguration(int configuration) = 0;
    virtual int clearHalt(unsigned int endpoint) = 0;
    virtual BulkAnswer bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> bytes) = 0;
    // count 0 with status 0: nothing to deliver yet.
    virtual BulkAnswer bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> out) = 0;
    // 0, or the errno with which the kernel refuses to queue a transfer on the endpoint.
    virtual int refuseSubmit(std::uint8_t endpoint) = 0;
    virtual std::uint16_t maxPacketSize(std::uint8_t endpoint) const = 0;
    // How long the device holds back an IN transfer after it was submitted.
    virtual std::chrono::milliseconds readLatency() const = 0;
};

} // namespace tavrin::sim
