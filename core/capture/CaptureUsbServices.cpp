#include "capture/CaptureUsbServices.h"

#include "transport/SerialNormalization.h"
#include "transport/UsbmuxClient.h"
#include "transport/UsbmuxEndpoint.h"

#include <stdexcept>

namespace capture {

std::uint16_t usbmuxProductIdHint(std::string_view udid)
{
    for (const std::uint16_t port : {transport::StandardUsbmuxPort, transport::CaptureUsbmuxPort}) {
        if (!transport::probeUsbmuxPort(port, 250))
            continue;
        try {
            transport::UsbmuxClient client(port);
            for (const transport::UsbmuxDevice& device : transport::usbmuxListDevices(client))
                if (transport::serialsMatch(device.serialNumber, udid) && device.productId >= 1 &&
                    device.productId <= 65535)
                    return static_cast<std::uint16_t>(device.productId);
        } catch (const std::exception&) {
        }
    }
    return 0;
}

CaptureUsbServices machineCaptureUsbServices()
{
    CaptureUsbServices services;
    // The device-tree preflight and the switch tool's launcher are bound here once they exist
    // in this build; until then the preflight cannot vouch for libusb-0.1 and the switch tool
    // is not reachable.
    services.filterChainPreflight = [](std::string_view) {
        return FilterChainCheck{2, "filter-chain preflight not available in this build"};
    };
    services.activateViaSwitchTool = [](const transport::UsbCaptureTarget&) -> bool {
        throw std::runtime_error("Tavrin.UsbConfigurationSwitch is not available in this build");
    };
    services.productIdHint = &usbmuxProductIdHint;
    return services;
}

} // namespace capture
