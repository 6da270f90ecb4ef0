#include "qt/capture_mux/QuilletCaptureMuxLayer.h"

#include "qt/usb/IosUsbDevice.h"
#include "qt/usbmux_usb/UsbMuxTransport.h"
#include "qt/usbmuxd_server/UsbmuxdThread.h"

#include "session/CaptureMuxEnvironment.h"

namespace quillet {
namespace {

using bridge::CaptureUsbDevice;

class Transport final : public bridge::CaptureMuxTransport {
public:
    Transport(std::shared_ptr<UsbDevice> device, std::string serial)
        : serial_(serial), transport_(std::move(device), std::move(serial))
    {
    }
    const std::string& serial() const override { return serial_; }
    void start() override { transport_.start(); }
    void close() override { transport_.close(); }
    bool resumed() const override { return transport_.resumed(); }
    void clear_resumed() override { transport_.clearResumed(); }
    std::optional<std::string> failure_reason() const override { return transport_.failure_reason(); }
    void resume_from(bridge::CaptureMuxTransport& previous) override
    {
        transport_.resume_from(static_cast<Transport&>(previous).transport_);
    }
    bool import_checkpoint(const nlohmann::json& state) override { return transport_.import_checkpoint(state); }
    nlohmann::ordered_json export_checkpoint() const override { return transport_.export_checkpoint(); }
    UsbMuxTransport& usb() { return transport_; }

private:
    std::string serial_;
    UsbMuxTransport transport_;
};

class Server final : public bridge::CaptureMuxServer {
public:
    Server(std::shared_ptr<MuxDevice> mux, std::string serial) : thread_(std::move(mux), std::move(serial)) {}
    std::string start() override { return thread_.start(); }
    void stop() override { thread_.stop(); }

private:
    UsbmuxdThread thread_;
};

// The first interface of a configuration with the vendor class and the subclass.
const UsbInterfaceInfo* _interface_with_subclass(const UsbConfigurationInfo& configuration, std::uint8_t subclass)
{
    for (const UsbInterfaceInfo& interface : configuration.interfaces) {
        if (interface.interfaceClass == CLASS_VENDOR && interface.interfaceSubclass == subclass)
            return &interface;
    }
    return nullptr;
}

std::string singleQuoted(const std::string& serial)
{
    return "'" + serial + "'";
}

class Layer final : public bridge::CaptureMuxLayer {
public:
    std::string backendName() override { return backend()->name(); }

    std::vector<CaptureUsbDevice> listAppleDevices(const std::optional<std::string>& udid) override
    {
        std::vector<CaptureUsbDevice> listed;
        for (IosUsbDevice& device : find_devices(backend(), udid))
            listed.push_back({device.serial, device.activated(), device.dev});
        return listed;
    }

    bridge::CaptureRecoveryScan scanActiveConfigurations(const std::optional<std::string>& udid) override
    {
        bridge::CaptureRecoveryScan scan;
        try {
            for (const std::shared_ptr<UsbDevice>& device : backend()->devicesOfVendor(APPLE_VID))
                scanOne(device, udid, scan);
        } catch (...) {
            throw bridge::CaptureScanFailure(std::current_exception(), scan.deviceCount);
        }
        return scan;
    }

    std::unique_ptr<bridge::CaptureMuxTransport> makeTransport(const CaptureUsbDevice& device,
                                                               const std::string& serial) override
    {
        return makeCaptureMuxTransport(std::static_pointer_cast<UsbDevice>(device.handle), serial);
    }

    std::unique_ptr<bridge::CaptureMuxServer> makeServer(bridge::CaptureMuxTransport& transport,
                                                         const std::string& serial) override
    {
        return std::make_unique<Server>(static_cast<Transport&>(transport).usb().mux(), serial);
    }

private:
    const std::shared_ptr<UsbBackend>& backend()
    {
        if (!backend_)
            backend_ = get_backend("auto");
        return backend_;
    }

    static void scanOne(const std::shared_ptr<UsbDevice>& device, const std::optional<std::string>& udid,
                        bridge::CaptureRecoveryScan& scan)
    {
        ++scan.deviceCount;
        std::string serial;
        try {
            serial = read_serial(*device);
        } catch (const std::exception& error) {
            scan.notes.push_back(std::string("serial unreadable (") + error.what() + ")");
        }
        std::optional<UsbConfigurationInfo> active;
        try {
            const int value = device->activeConfiguration();
            for (const UsbConfigurationInfo& configuration : device->configurations()) {
                if (configuration.value == value)
                    active = configuration;
            }
        } catch (const std::exception& error) {
            scan.notes.push_back("serial=" + singleQuoted(serial) + " active-config error " + error.what());
            return;
        }
        if (!active || _interface_with_subclass(*active, SUBCLASS_QUICKTIME) == nullptr
            || _interface_with_subclass(*active, SUBCLASS_USBMUX) == nullptr) {
            scan.notes.push_back("serial=" + singleQuoted(serial) + " active config has no mirroring interface pair");
            return;
        }
        ++scan.activatedCount;
        if (udid && bridge::udid_matches(serial, *udid))
            scan.candidates.push_back({serial, true, device});
        else
            scan.notes.push_back("serial=" + singleQuoted(serial) + " does not identify the requested device");
    }

    std::shared_ptr<UsbBackend> backend_;
};

} // namespace

std::unique_ptr<bridge::CaptureMuxTransport> makeCaptureMuxTransport(std::shared_ptr<UsbDevice> device,
                                                                     std::string serial)
{
    return std::make_unique<Transport>(std::move(device), std::move(serial));
}

std::shared_ptr<bridge::CaptureMuxLayer> makeCaptureMuxLayer()
{
    return std::make_shared<Layer>();
}

} // namespace quillet
