#pragma once
// What the touch session needs of the userspace usbmux layer (the USB device layer, usbmux over
// the phone's usbmux interface and the loopback usbmuxd server), behind one seam: a build
// without the layer has none, and tests can script every outcome. Every call blocks and runs on
// the session's loop; the layer's own threads are the USB reader and the server's loop.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bridge {

// One Apple device as the USB device layer lists it.
struct CaptureUsbDevice {
    std::string serial;
    bool activated = false; // shows the screen-capture configuration
    std::shared_ptr<void> handle; // the layer's own device
};

// The usbmux session over one phone's claimed usbmux interface.
class CaptureMuxTransport {
public:
    virtual ~CaptureMuxTransport() = default;
    virtual const std::string& serial() const = 0;
    virtual void start() = 0;
    virtual void close() = 0;
    virtual bool resumed() const = 0;
    // Lockdown answered over the resumed mux: it counts as a fresh one from now on.
    virtual void clear_resumed() = 0;
    // Why the mux is dead (its USB reader stopped, the phone's stream broke); none while it works.
    virtual std::optional<std::string> failure_reason() const = 0;
    // Carries the mux state of a failed transport of the same phone over (no VERSION exchange).
    virtual void resume_from(CaptureMuxTransport& previous) = 0;
    virtual bool import_checkpoint(const nlohmann::json& state) = 0;
    virtual nlohmann::ordered_json export_checkpoint() const = 0;
};

// The loopback usbmuxd server that offers a transport's phone.
class CaptureMuxServer {
public:
    virtual ~CaptureMuxServer() = default;
    // "127.0.0.1:<port>".
    virtual std::string start() = 0;
    virtual void stop() = 0;
};

// What the scan for a mirrored phone found (the recovery when usbmux lost it).
struct CaptureRecoveryScan {
    std::size_t deviceCount = 0;
    std::size_t activatedCount = 0; // devices whose active configuration has the interface pair
    std::vector<CaptureUsbDevice> candidates;
    std::vector<std::string> notes;
};

// A failure of the scan, with the devices scanned before it.
class CaptureScanFailure : public std::runtime_error {
public:
    CaptureScanFailure(std::exception_ptr cause, std::size_t scanned)
        : std::runtime_error("capture USB scan failed"), cause_(std::move(cause)), scanned_(scanned)
    {
    }
    std::exception_ptr cause() const { return cause_; }
    std::size_t scanned() const { return scanned_; }

private:
    std::exception_ptr cause_;
    std::size_t scanned_;
};

class CaptureMuxLayer {
public:
    virtual ~CaptureMuxLayer() = default;
    // The USB backend chosen automatically ("libusb1", "libusb0").
    virtual std::string backendName() = 0;
    // Apple devices with a usbmux or screen-capture configuration, of the UDID when one is given.
    virtual std::vector<CaptureUsbDevice> listAppleDevices(const std::optional<std::string>& udid) = 0;
    // Every Apple device's active configuration; throws CaptureScanFailure.
    virtual CaptureRecoveryScan scanActiveConfigurations(const std::optional<std::string>& udid) = 0;
    // Claims the device's usbmux interface.
    virtual std::unique_ptr<CaptureMuxTransport> makeTransport(const CaptureUsbDevice& device,
                                                               const std::string& serial) = 0;
    // A server for the transport's mux presenting `serial`, on a free loopback port.
    virtual std::unique_ptr<CaptureMuxServer> makeServer(CaptureMuxTransport& transport, const std::string& serial) = 0;
};

} // namespace bridge
