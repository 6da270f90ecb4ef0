#pragma once
// What the bridge needs of a USB access library: Apple devices by vendor id, their descriptors and
// serial, and the claimed interface's bulk pipes. Two backends serve it (libusb-1.0, linked, and
// libusb-0.1, loaded by name), so the rest of the bridge does not know which one runs.
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// A failed USB call: the library's error number and whether the library called it a time-out.
class UsbError : public std::runtime_error {
public:
    UsbError(const std::string& message, int code, bool libraryTimeout)
        : std::runtime_error(message), code_(code), libraryTimeout_(libraryTimeout)
    {
    }
    int code() const noexcept { return code_; }
    bool libraryTimeout() const noexcept { return libraryTimeout_; }

private:
    int code_;
    bool libraryTimeout_;
};

struct UsbEndpointInfo {
    std::uint8_t address = 0;
    std::uint8_t attributes = 0;
    std::uint16_t maxPacketSize = 0;
    bool in() const { return (address & 0x80) != 0; }
};

struct UsbInterfaceInfo {
    std::uint8_t number = 0;
    std::uint8_t alternate = 0;
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubclass = 0;
    std::vector<UsbEndpointInfo> endpoints;
};

struct UsbConfigurationInfo {
    std::uint8_t value = 0;
    std::vector<UsbInterfaceInfo> interfaces;
};

class UsbDevice {
public:
    virtual ~UsbDevice() = default;

    virtual std::uint16_t vendorId() const = 0;
    virtual std::uint16_t productId() const = 0;
    virtual int busNumber() const = 0;
    virtual int deviceAddress() const = 0;
    // Every configuration in descriptor order; throws UsbError.
    virtual std::vector<UsbConfigurationInfo> configurations() = 0;
    // The raw serial-number string (opens the device); throws UsbError.
    virtual std::string serialString() = 0;
    virtual int activeConfiguration() = 0;
    virtual void claimInterface(int number) = 0;
    virtual void releaseInterface(int number) = 0;
    virtual void clearHalt(std::uint8_t endpoint) = 0;
    // Bytes read; throws UsbError (a time-out as well).
    virtual std::size_t bulkRead(std::uint8_t endpoint, std::span<std::uint8_t> out, unsigned int timeoutMs) = 0;
    // Bytes written; an empty span is a zero-length transfer.
    virtual std::size_t bulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> bytes, unsigned int timeoutMs) = 0;
};

class UsbBackend {
public:
    virtual ~UsbBackend() = default;
    // "libusb1" or "libusb0".
    virtual std::string name() const = 0;
    // Every device of the vendor in the library's enumeration order; throws on enumeration failure.
    virtual std::vector<std::shared_ptr<UsbDevice>> devicesOfVendor(std::uint16_t vendorId) = 0;
};

// The libusb-1.0 backend; throws UsbError when the library cannot start.
std::shared_ptr<UsbBackend> makeLibusb1Backend();
// The libusb-0.1 backend; throws std::runtime_error when the library cannot be loaded.
std::shared_ptr<UsbBackend> makeLibusb0Backend();

} // namespace quillet
