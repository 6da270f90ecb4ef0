#pragma once
// Apple devices as the bridge finds them: which configuration carries the usbmux interface and
// which the screen-capture interface, and the serial in the form of a UDID.
#include "qt/usb/UsbAccess.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

inline constexpr std::uint16_t APPLE_VID = 1452;
inline constexpr std::uint8_t CLASS_VENDOR = 255;
inline constexpr std::uint8_t SUBCLASS_USBMUX = 254;
inline constexpr std::uint8_t SUBCLASS_QUICKTIME = 42;

struct IosUsbDevice {
    std::shared_ptr<UsbDevice> dev;
    std::string serial;
    int mux_config = -1;
    int qt_config = -1;
    bool activated() const { return qt_config != -1; }
};

struct ConfigurationRoles {
    int mux_config = -1;
    int qt_config = -1;
};

// "auto" tries libusb-1.0 first and then libusb-0.1; "libusb0" and "libusb1" only that one.
// Throws std::runtime_error when none is available.
std::shared_ptr<UsbBackend> get_backend(std::string_view prefer = "auto");
std::vector<IosUsbDevice> find_devices(const std::shared_ptr<UsbBackend>& backend,
                                       const std::optional<std::string>& udid = std::nullopt);
ConfigurationRoles classifyConfigurations(const std::vector<UsbConfigurationInfo>& configurations);
// The device's serial string without trailing NULs and surrounding white space, corrected as
// below; throws the library's failure.
std::string read_serial(UsbDevice& device);
// 24 characters without '-' get one after the eighth; anything else is returned as it is.
std::string correct_serial(std::string_view text);
// True for the library's time-out, error numbers 110, 10060 and 116, and texts with "timeout".
bool isUsbTimeout(const std::exception& error);

} // namespace quillet
