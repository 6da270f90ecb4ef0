#pragma once
// Whether the machine is ready for wired mirroring, also before any phone is plugged in: the
// mobile device service, the usbmux endpoints, the Apple devices the device tree lists, the
// libusb runtimes, and one sentence that sums it up. Opens no USB device and starts no libusb
// context; every probe answers yes or no.
#include "device/AppleMobileDeviceSupport.h"
#include "transport/UsbRuntimeProbe.h"

#include <cstdint>
#include <string>

namespace transport {

struct EnvironmentReport {
    std::uint8_t appleSupportInstalled = 0;
    std::uint8_t appleSupportRunning = 0;
    std::uint8_t usbmux27015Reachable = 0;
    std::uint8_t usbmux37015Reachable = 0;
    std::int32_t appleUsbDeviceCount = 0;
    std::uint8_t libusbAvailable = 0;
    // The report asks the runtime probe for the version only; these stay 0.
    std::uint8_t usbdkProbed = 0;
    std::uint8_t usbdkAvailable = 0;
    std::uint8_t libusbContextReady = 0;
    std::int32_t libusbAppleDeviceCount = 0;
    std::uint8_t libusb0RuntimePresent = 0;
    std::u16string libusbVersion;
    std::u16string message;
};

// What the report asks of the machine.
class EnvironmentProbes {
public:
    virtual ~EnvironmentProbes() = default;
    virtual AppleMobileDeviceSupport appleSupport() = 0;
    // The usbmux endpoint of that port answers within 250 ms.
    virtual bool usbmuxReachable(std::uint16_t port) = 0;
    virtual std::int32_t appleUsbDeviceCount() = 0;
    // The runtime probe in its version-only form.
    virtual UsbRuntimeProbe usbRuntime() = 0;
    virtual bool libusb0RuntimePresent() = 0;
};

EnvironmentProbes& systemEnvironmentProbes();

EnvironmentReport probeEnvironment(EnvironmentProbes& probes);
EnvironmentReport probeEnvironment();

} // namespace transport
