// The libusb-1.0 backend on the core's context owner.
#include "qt/usb/UsbAccess.h"

#include "transport/LibusbContext.h"
#include "transport/UsbError.h"

#include <libusb.h>

#include <mutex>

namespace quillet {
namespace {

UsbError libusbError(const char* operation, int code)
{
    return UsbError(std::string(operation) + " failed: " + libusb_error_name(code), code, code == LIBUSB_ERROR_TIMEOUT);
}

class Libusb1Device final : public UsbDevice {
public:
    Libusb1Device(std::shared_ptr<transport::LibusbContext> context, libusb_device* device)
        : context_(std::move(context)), device_(libusb_ref_device(device))
    {
        libusb_get_device_descriptor(device_, &descriptor_);
    }
    ~Libusb1Device() override
    {
        if (handle_)
            libusb_close(handle_);
        libusb_unref_device(device_);
    }

    std::uint16_t vendorId() const override { return descriptor_.idVendor; }
    std::uint16_t productId() const override { return descriptor_.idProduct; }
    int busNumber() const override { return libusb_get_bus_number(device_); }
    int deviceAddress() const override { return libusb_get_device_address(device_); }

    std::vector<UsbConfigurationInfo> configurations() override
    {
        std::vector<UsbConfigurationInfo> configurations;
        for (std::uint8_t index = 0; index < descriptor_.bNumConfigurations; ++index) {
            libusb_config_descriptor* config = nullptr;
            if (const int result = libusb_get_config_descriptor(device_, index, &config); result != 0)
                throw libusbError("libusb_get_config_descriptor", result);
            UsbConfigurationInfo info;
            info.value = config->bConfigurationValue;
            for (int i = 0; i < config->bNumInterfaces; ++i) {
                const libusb_interface& interface = config->interface[i];
                for (int a = 0; a < interface.num_altsetting; ++a) {
                    const libusb_interface_descriptor& setting = interface.altsetting[a];
                    UsbInterfaceInfo entry{setting.bInterfaceNumber, setting.bAlternateSetting,
                                           setting.bInterfaceClass, setting.bInterfaceSubClass, {}};
                    for (int e = 0; e < setting.bNumEndpoints; ++e)
                        entry.endpoints.push_back({setting.endpoint[e].bEndpointAddress, setting.endpoint[e].bmAttributes,
                                                   setting.endpoint[e].wMaxPacketSize});
                    info.interfaces.push_back(std::move(entry));
                }
            }
            libusb_free_config_descriptor(config);
            configurations.push_back(std::move(info));
        }
        return configurations;
    }

    std::string serialString() override
    {
        unsigned char text[256] = {};
        const int length = libusb_get_string_descriptor_ascii(handle(), descriptor_.iSerialNumber, text, sizeof text - 1);
        if (length < 0)
            throw libusbError("libusb_get_string_descriptor_ascii", length);
        return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    }

    int activeConfiguration() override
    {
        int value = 0;
        if (const int result = libusb_get_configuration(handle(), &value); result != 0)
            throw libusbError("libusb_get_configuration", result);
        return value;
    }
    void claimInterface(int number) override
    {
        if (const int result = libusb_claim_interface(handle(), number); result != 0)
            throw libusbError("libusb_claim_interface", result);
    }
    void releaseInterface(int number) override
    {
        if (const int result = libusb_release_interface(handle(), number); result != 0)
            throw libusbError("libusb_release_interface", result);
    }
    void clearHalt(std::uint8_t endpoint) override
    {
        if (const int result = libusb_clear_halt(handle(), endpoint); result != 0)
            throw libusbError("libusb_clear_halt", result);
    }
    std::size_t bulkRead(std::uint8_t endpoint, std::span<std::uint8_t> out, unsigned int timeoutMs) override
    {
        int transferred = 0;
        const int result = libusb_bulk_transfer(handle(), endpoint, out.data(), static_cast<int>(out.size()), &transferred, timeoutMs);
        if (result != 0)
            throw libusbError("libusb_bulk_transfer", result);
        return static_cast<std::size_t>(transferred);
    }
    std::size_t bulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> bytes, unsigned int timeoutMs) override
    {
        int transferred = 0;
        // libusb takes a mutable pointer for both directions; an OUT transfer only reads it.
        auto* data = const_cast<std::uint8_t*>(bytes.data());
        const int result = libusb_bulk_transfer(handle(), endpoint, data, static_cast<int>(bytes.size()), &transferred, timeoutMs);
        if (result != 0)
            throw libusbError("libusb_bulk_transfer", result);
        return static_cast<std::size_t>(transferred);
    }

private:
    libusb_device_handle* handle()
    {
        std::lock_guard lock(openLock_);
        if (!handle_)
            if (const int result = libusb_open(device_, &handle_); result != 0) {
                handle_ = nullptr;
                throw libusbError("libusb_open", result);
            }
        return handle_;
    }

    std::shared_ptr<transport::LibusbContext> context_;
    libusb_device* device_;
    libusb_device_descriptor descriptor_{};
    std::mutex openLock_;
    libusb_device_handle* handle_ = nullptr;
};

class Libusb1Backend final : public UsbBackend {
public:
    Libusb1Backend() : context_(std::make_shared<transport::LibusbContext>(false)) {}
    std::string name() const override { return "libusb1"; }
    std::vector<std::shared_ptr<UsbDevice>> devicesOfVendor(std::uint16_t vendorId) override
    {
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context_->context(), &list);
        if (count < 0)
            throw libusbError("libusb_get_device_list", static_cast<int>(count));
        std::vector<std::shared_ptr<UsbDevice>> devices;
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(list[i], &descriptor) == 0 && descriptor.idVendor == vendorId)
                devices.push_back(std::make_shared<Libusb1Device>(context_, list[i]));
        }
        libusb_free_device_list(list, 1);
        return devices;
    }

private:
    std::shared_ptr<transport::LibusbContext> context_;
};

} // namespace

std::shared_ptr<UsbBackend> makeLibusb1Backend()
{
    try {
        return std::make_shared<Libusb1Backend>();
    } catch (const transport::UsbError& error) {
        throw UsbError(error.what(), error.code(), false);
    }
}

} // namespace quillet
