#pragma once
// The three USB roads to the phone's screen-capture interface. Neither is the fallback of
// another: the order is chosen for each capture.
#include <cstdint>
#include <string_view>

namespace capture {

enum class UsbBackend : std::uint32_t {
    Libusb1 = 0,
    UsbDk = 1,
    Libusb0 = 2,
};

inline constexpr std::uint32_t UsbBackendCount = 3;

constexpr std::string_view usbBackendName(UsbBackend backend)
{
    switch (backend) {
    case UsbBackend::Libusb1: return "libusb1";
    case UsbBackend::UsbDk: return "usbdk";
    case UsbBackend::Libusb0: return "libusb0";
    }
    return "unknown";
}

} // namespace capture
