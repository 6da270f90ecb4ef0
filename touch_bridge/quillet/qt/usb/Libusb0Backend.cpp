// The libusb-0.1 backend on the core's binding of libusb-0.1.so.4. The library reports a
// time-out as -116 and its text; both reach UsbError so the time-out test sees them.
#include "qt/usb/UsbAccess.h"

#include "transport/Libusb0Api.h"

#include <mutex>

namespace quillet {
namespace {

namespace l0 = transport::libusb0;

UsbError libusb0Error(const char* operation, int code)
{
    return UsbError(std::string(operation) + " failed: " + l0::api().errorText(), code, code == l0::kResultTimeout);
}

// libusb-0.1's bus list is process-wide; every walk of it is serialised.
std::mutex& busLock()
{
    static std::mutex lock;
    return lock;
}

class Libusb0Device final : public UsbDevice {
public:
    explicit Libusb0Device(struct usb_device* device) : device_(device) {}
    ~Libusb0Device() override
    {
        if (handle_)
            l0::api().close(handle_);
    }

    std::uint16_t vendorId() const override { return device_->descriptor.idVendor; }
    std::uint16_t productId() const override { return device_->descriptor.idProduct; }
    int busNumber() const override { return device_->bus ? std::atoi(device_->bus->dirname) : 0; }
    int deviceAddress() const override { return device_->devnum; }

    std::vector<UsbConfigurationInfo> configurations() override
    {
        if (!device_->config)
            throw UsbError("libusb-0.1 has no configuration descriptors", l0::kResultIoError, false);
        std::vector<UsbConfigurationInfo> configurations;
        for (int c = 0; c < device_->descriptor.bNumConfigurations; ++c) {
            const usb_config_descriptor& config = device_->config[c];
            UsbConfigurationInfo info;
            info.value = config.bConfigurationValue;
            for (int i = 0; i < config.bNumInterfaces; ++i) {
                const usb_interface& interface = config.interface[i];
                for (int a = 0; a < interface.num_altsetting; ++a) {
                    const usb_interface_descriptor& setting = interface.altsetting[a];
                    UsbInterfaceInfo entry{setting.bInterfaceNumber, setting.bAlternateSetting,
                                           setting.bInterfaceClass, setting.bInterfaceSubClass, {}};
                    for (int e = 0; e < setting.bNumEndpoints; ++e)
                        entry.endpoints.push_back({setting.endpoint[e].bEndpointAddress, setting.endpoint[e].bmAttributes,
                                                   setting.endpoint[e].wMaxPacketSize});
                    info.interfaces.push_back(std::move(entry));
                }
            }
            configurations.push_back(std::move(info));
        }
        return configurations;
    }

    std::string serialString() override { return l0::readSerialString(handle(), device_->descriptor.iSerialNumber); }

    int activeConfiguration() override
    {
        const l0::ConfigurationAnswer answer = l0::getConfiguration(handle(), 1000);
        if (!answer.known)
            throw libusb0Error("usb_control_msg(GET_CONFIGURATION)", answer.result);
        return answer.value;
    }
    void claimInterface(int number) override { check("usb_claim_interface", l0::api().claimInterface(handle(), number)); }
    void releaseInterface(int number) override { check("usb_release_interface", l0::api().releaseInterface(handle(), number)); }
    void clearHalt(std::uint8_t endpoint) override { check("usb_clear_halt", l0::api().clearHalt(handle(), endpoint)); }
    std::size_t bulkRead(std::uint8_t endpoint, std::span<std::uint8_t> out, unsigned int timeoutMs) override
    {
        const int result = l0::api().bulkRead(handle(), endpoint, reinterpret_cast<char*>(out.data()),
                                              static_cast<int>(out.size()), static_cast<int>(timeoutMs));
        check("usb_bulk_read", result);
        return static_cast<std::size_t>(result);
    }
    std::size_t bulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> bytes, unsigned int timeoutMs) override
    {
        const int result = l0::api().bulkWrite(handle(), endpoint, reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<int>(bytes.size()), static_cast<int>(timeoutMs));
        check("usb_bulk_write", result);
        return static_cast<std::size_t>(result);
    }

private:
    static void check(const char* operation, int result)
    {
        if (result < 0)
            throw libusb0Error(operation, result);
    }
    usb_dev_handle* handle()
    {
        std::lock_guard lock(openLock_);
        if (!handle_) {
            handle_ = l0::api().open(device_);
            if (!handle_)
                throw libusb0Error("usb_open", l0::kResultIoError);
        }
        return handle_;
    }

    struct usb_device* device_;
    std::mutex openLock_;
    usb_dev_handle* handle_ = nullptr;
};

class Libusb0Backend final : public UsbBackend {
public:
    Libusb0Backend() { l0::api().init(); }
    std::string name() const override { return "libusb0"; }
    std::vector<std::shared_ptr<UsbDevice>> devicesOfVendor(std::uint16_t vendorId) override
    {
        std::lock_guard lock(busLock());
        const l0::Libusb0Api& api = l0::api();
        if (api.findBusses() < 0 || api.findDevices() < 0)
            throw libusb0Error("usb_find_devices", l0::kResultIoError);
        std::vector<std::shared_ptr<UsbDevice>> devices;
        for (usb_bus* bus = api.busses(); bus; bus = bus->next)
            for (struct usb_device* device = bus->devices; device; device = device->next)
                if (device->descriptor.idVendor == vendorId)
                    devices.push_back(std::make_shared<Libusb0Device>(device));
        return devices;
    }
};

} // namespace

std::shared_ptr<UsbBackend> makeLibusb0Backend()
{
    return std::make_shared<Libusb0Backend>();
}

} // namespace quillet
