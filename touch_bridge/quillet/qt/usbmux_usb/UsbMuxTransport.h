#pragma once
// The phone's claimed usbmux interface and the thread that reads it: the USB end of the mux
// session, which can hand a negotiated session on to a later transport of the same phone,
// directly or through a checkpoint.
#include "qt/usb/UsbAccess.h"
#include "qt/usbmux_usb/MuxDevice.h"
#include "qt/usbmux_usb/MuxLimits.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quillet {

inline constexpr char kUsbmuxReaderThreadName[] = "usbmux-usb-read";

class UsbMuxTransport {
public:
    static constexpr std::uint8_t SUBCLASS_USBMUX = 254;

    // Finds and claims the usbmux interface of the active configuration; throws MuxError or UsbError.
    UsbMuxTransport(std::shared_ptr<UsbDevice> device, std::string serial, MuxLimits limits = {});
    ~UsbMuxTransport();
    UsbMuxTransport(const UsbMuxTransport&) = delete;
    UsbMuxTransport& operator=(const UsbMuxTransport&) = delete;

    void start();
    void close();
    std::optional<std::string> failure_reason() const;

    void resume_from(UsbMuxTransport& previous);
    nlohmann::ordered_json export_checkpoint() const;
    bool import_checkpoint(const nlohmann::json& state);

    const std::shared_ptr<MuxDevice>& mux() const { return mux_; }
    bool resumed() const { return resumed_; }
    void clearResumed() { resumed_ = false; }
    std::uint64_t bytes_in() const;
    std::uint64_t bytes_out() const;
    int configuration() const { return configuration_; }

    // The pipes and counters the reader thread shares with the transport.
    struct Pipes;

private:

    bool readerAlive() const;

    std::shared_ptr<UsbDevice> device_;
    std::string serial_;
    MuxLimits limits_;
    int configuration_ = 0;
    int interface_ = -1;
    std::uint16_t wmax_ = 512;
    std::shared_ptr<Pipes> pipes_;
    std::shared_ptr<MuxDevice> mux_;
    bool resumed_ = false;
    bool started_ = false;
    bool closed_ = false;
};

} // namespace quillet
