#pragma once
// The phone's screen-capture interface opened through libusb-1.0. It has no lock of its own:
// its user serialises the calls on one connection, and it must not outlive its context.
#include "transport/OpenDeviceBinding.h"
#include "transport/UsbDeviceIdentity.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <libusb.h>

namespace transport {

class QtUsbConnection {
public:
    QtUsbConnection() = default;
    ~QtUsbConnection();
    QtUsbConnection(QtUsbConnection&& other) noexcept;
    QtUsbConnection& operator=(QtUsbConnection&& other) noexcept;
    QtUsbConnection(const QtUsbConnection&) = delete;
    QtUsbConnection& operator=(const QtUsbConnection&) = delete;

    static QtUsbConnection open(libusb_context* context, const UsbCaptureTarget& target);

    // Bytes received; a time-out returns what arrived before it (0 when nothing did).
    std::size_t read(std::span<std::uint8_t> buffer, unsigned int timeoutMs);
    void write(std::span<const std::uint8_t> bytes, unsigned int timeoutMs);
    void clearHalts();
    void recoverHandshake();
    // Releases the interface and asks the phone to leave the screen-capture configuration; the
    // handle stays open.
    bool releaseForRestore();
    void close();

    bool isOpen() const { return handle_ != nullptr; }
    const QuickTimeInterface& quickTimeInterface() const { return interface_; }
    bool registered() const { return binding_.registered(); }
    const std::string& topology() const { return binding_.topology(); }
    const std::string& serial() const { return binding_.serial(); }

private:
    void takeFrom(QtUsbConnection& other) noexcept;

    libusb_device_handle* handle_ = nullptr;
    QuickTimeInterface interface_;
    std::uint8_t claimed_ = 0;
    OpenDeviceBinding binding_;
};

// The vendor request that switches the phone into (index 2) or out of (index 0) the
// screen-capture configuration; the phone answers by re-enumerating.
bool activateQuickTimeLibusb(libusb_context* context, const UsbCaptureTarget& target);
bool deactivateQuickTimeLibusb(libusb_context* context, const UsbCaptureTarget& target);

} // namespace transport
