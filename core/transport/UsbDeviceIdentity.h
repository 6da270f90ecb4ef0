#pragma once
// What the core knows about one Apple USB device, in one record shape for both USB libraries.
#include <cstdint>
#include <string>

namespace transport {

// One interface setting with a bulk pipe pair: the screen-capture ("QuickTime") interface, or
// the usbmux interface where the libusb-1.0 selection records it. A configuration value of 0
// means there is no such interface.
struct QuickTimeInterface {
    std::uint8_t configurationValue = 0;
    std::uint8_t interfaceNumber = 0;
    std::uint8_t alternateSetting = 0;
    std::uint8_t inEndpoint = 0;
    std::uint8_t outEndpoint = 0;
    std::uint16_t inMaxPacketSize = 0;
    std::uint16_t outMaxPacketSize = 0;

    bool operator==(const QuickTimeInterface&) const = default;
};

inline constexpr std::uint16_t kAppleVendorId = 0x05AC;
inline constexpr std::uint8_t kQuickTimeInterfaceSubclass = 0x2A;
inline constexpr std::uint8_t kUsbmuxInterfaceSubclass = 0xFE;

struct UsbDeviceIdentity {
    std::uint16_t vendorId = kAppleVendorId;
    std::uint16_t productId = 0;
    std::uint8_t busNumber = 0;
    std::uint8_t deviceAddress = 0;
    std::string serial;
    // libusb-0.1: the TopologyIdentity; libusb-1.0: the port path.
    std::string topology;
    std::uint8_t opened = 0;
    std::uint8_t usbmuxInterfacePresent = 0;
    std::uint8_t quickTimeInterfacePresent = 0;
    std::uint8_t activeConfiguration = 0;
    std::uint8_t activeConfigurationKnown = 0;
    std::uint8_t configurationCount = 0;
    std::uint8_t highestConfigurationValue = 0;
    QuickTimeInterface usbmuxInterface;
    QuickTimeInterface quickTimeInterface;
};

// What a capture opens. As a lookup (UsbDeviceSelection) the serial and the topology select,
// the product id only orders the search and the configuration is not used.
struct UsbCaptureTarget {
    std::string serial;
    std::string topology;
    std::uint16_t productId = 0;
    std::uint8_t quickTimeConfiguration = 0;
};
using UsbDeviceSelection = UsbCaptureTarget;

enum UsbMatchKind : std::uint32_t {
    NotFound = 0,
    ExactSerial = 1,
    TopologyOnly = 2,
};

} // namespace transport
