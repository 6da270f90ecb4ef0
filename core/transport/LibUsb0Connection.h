#pragma once
// The phone's screen-capture interface opened through libusb-0.1. Every library call runs under
// the USB API lock: reads and writes share it, everything else takes it alone.
#include "transport/OpenDeviceBinding.h"
#include "transport/UsbDeviceIdentity.h"

#include "platform/clock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>

#include <usb.h>

namespace transport {

struct Libusb0OpenOptions {
    // The open may set the screen-capture configuration itself when the claim finds none set.
    bool allowConfigurationInit = false;
    // Wait until the descriptors and the active configuration show the capture configuration.
    bool waitForActivated = false;
    std::stop_token stop;
    // The clock of the activation wait and the read retries; the system's when null.
    platform::Clock* clock = nullptr;
};

class LibUsb0Connection {
public:
    LibUsb0Connection() = default;
    ~LibUsb0Connection();
    // A move starts the new object's I/O diagnostics afresh.
    LibUsb0Connection(LibUsb0Connection&& other) noexcept;
    LibUsb0Connection& operator=(LibUsb0Connection&& other) noexcept;
    LibUsb0Connection(const LibUsb0Connection&) = delete;
    LibUsb0Connection& operator=(const LibUsb0Connection&) = delete;

    static LibUsb0Connection open(const UsbCaptureTarget& target, const Libusb0OpenOptions& options);

    // Bytes received, 0 after a time-out.
    std::size_t read(std::span<std::uint8_t> buffer, unsigned int timeoutMs);
    void write(std::span<const std::uint8_t> bytes, unsigned int timeoutMs);
    void resetEndpoints();
    void controlKick();
    bool releaseForRestore();
    void close();

    bool isOpen() const { return handle_ != nullptr; }
    const QuickTimeInterface& quickTimeInterface() const { return interface_; }
    bool registered() const { return binding_.registered(); }
    const std::string& topology() const { return binding_.topology(); }
    const std::string& serial() const { return binding_.serial(); }
    std::uint64_t readTimeouts() const { return readTimeouts_.load(); }

private:
    class Opener;
    void takeFrom(LibUsb0Connection& other) noexcept;
    void closeLocked();
    platform::Clock& clock() const;

    usb_dev_handle* handle_ = nullptr;
    QuickTimeInterface interface_;
    std::uint8_t claimed_ = 0;
    OpenDeviceBinding binding_;
    std::atomic<std::uint64_t> readTimeouts_{0};
    std::atomic<bool> firstReadLogged_{false};
    std::atomic<bool> firstWriteLogged_{false};
    platform::Clock* clock_ = nullptr;
};

} // namespace transport
