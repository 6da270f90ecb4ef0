#include "qt/usb/IosUsbDevice.h"

#include "BridgeLog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace quillet {
namespace {

std::string withoutDashes(std::string_view text)
{
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != '-'; });
    return out;
}

std::string trimmedSerial(std::string text)
{
    // Descriptors pad with NULs, some after a blank: both go from the end.
    while (!text.empty() && (text.back() == '\0' || std::isspace(static_cast<unsigned char>(text.back())) != 0))
        text.pop_back();
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), space).base();
    return first < last ? std::string(first, last) : std::string();
}

bool serialMatches(const std::string& serial, const std::string& udid)
{
    return serial == udid || withoutDashes(serial) == withoutDashes(udid);
}

} // namespace

std::shared_ptr<UsbBackend> get_backend(std::string_view prefer)
{
    std::vector<std::string_view> order;
    if (prefer == "libusb0" || prefer == "libusb1")
        order = {prefer};
    else
        order = {"libusb1", "libusb0"};
    for (const std::string_view candidate : order) {
        try {
            auto backend = candidate == "libusb1" ? makeLibusb1Backend() : makeLibusb0Backend();
            bridge::log::info(fmt::format("USB backend: {}", backend->name()));
            return backend;
        } catch (const std::exception& error) {
            bridge::log::write(bridge::log::Level::Debug,
                               fmt::format("USB backend {} unavailable: {}", candidate, error.what()));
        }
    }
    throw std::runtime_error("没有可用的 libusb 后端：请安装 libusb-1.0（libusb-1.0-0），"
                             "或 libusb-0.1（libusb-0.1-4，libusb-0.1.so.4）");
}

ConfigurationRoles classifyConfigurations(const std::vector<UsbConfigurationInfo>& configurations)
{
    ConfigurationRoles roles;
    for (const UsbConfigurationInfo& configuration : configurations) {
        bool mux = false;
        bool capture = false;
        for (const UsbInterfaceInfo& interface : configuration.interfaces) {
            if (interface.interfaceClass != CLASS_VENDOR)
                continue;
            mux = mux || interface.interfaceSubclass == SUBCLASS_USBMUX;
            capture = capture || interface.interfaceSubclass == SUBCLASS_QUICKTIME;
        }
        if (mux && !capture)
            roles.mux_config = configuration.value;
        if (capture)
            roles.qt_config = configuration.value;
    }
    return roles;
}

std::string correct_serial(std::string_view text)
{
    if (text.size() == 24 && text.find('-') == std::string_view::npos)
        return std::string(text.substr(0, 8)) + "-" + std::string(text.substr(8));
    return std::string(text);
}

std::string read_serial(UsbDevice& device)
{
    return correct_serial(trimmedSerial(device.serialString()));
}

std::vector<IosUsbDevice> find_devices(const std::shared_ptr<UsbBackend>& backend, const std::optional<std::string>& udid)
{
    std::vector<IosUsbDevice> found;
    for (const std::shared_ptr<UsbDevice>& device : backend->devicesOfVendor(APPLE_VID)) {
        ConfigurationRoles roles;
        try {
            roles = classifyConfigurations(device->configurations());
        } catch (const std::exception& error) {
            bridge::log::write(bridge::log::Level::Debug,
                               fmt::format("skipping USB device {}:{}: {}", device->busNumber(),
                                           device->deviceAddress(), error.what()));
            continue;
        }
        if (roles.mux_config == -1 && roles.qt_config == -1)
            continue;
        std::string serial;
        try {
            serial = read_serial(*device);
        } catch (const std::exception&) {
            serial.clear();
        }
        if (udid && !serialMatches(serial, *udid))
            continue;
        found.push_back(IosUsbDevice{device, serial, roles.mux_config, roles.qt_config});
    }
    return found;
}

bool isUsbTimeout(const std::exception& error)
{
    if (const auto* usb = dynamic_cast<const UsbError*>(&error)) {
        if (usb->libraryTimeout())
            return true;
        const int number = usb->code() < 0 ? -usb->code() : usb->code();
        if (number == 110 || number == 10060 || number == 116)
            return true;
    }
    std::string text = error.what();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.find("timeout") != std::string::npos;
}

} // namespace quillet
