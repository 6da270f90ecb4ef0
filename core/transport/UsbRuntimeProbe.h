#pragma once
// What the environment report tells about the USB runtimes a capture needs.
#include <cstdint>
#include <string>

namespace transport {

struct UsbRuntimeProbe {
    std::uint8_t libusbVersionKnown = 0;
    std::uint8_t usbDkHelperFound = 0;
    std::uint8_t usbDkAttempted = 0;
    std::uint8_t usbDkReady = 0;
    std::string libusbVersion;
    std::uint8_t defaultContextReady = 0;
    std::uint32_t appleDeviceCount = 0;
    std::string error;
};

class UsbRuntimeProbeSource {
public:
    virtual ~UsbRuntimeProbeSource() = default;
    // The version fields and whether the UsbDk helper is installed.
    virtual void readRuntime(UsbRuntimeProbe& probe) = 0;
    // Creates and lists libusb-1.0 contexts.
    virtual void probe(UsbRuntimeProbe& probe) = 0;
};

// Never throws: an exception ends the probe with its text in `error`.
UsbRuntimeProbe runUsbRuntimeProbe(UsbRuntimeProbeSource& source, bool withContexts);
// The environment report's probe; it creates no libusb context.
UsbRuntimeProbe probeUsbRuntime();
// UsbDk exists only on Windows; no Linux machine has its helper library.
bool isUsbDkHelperInstalled();

} // namespace transport
