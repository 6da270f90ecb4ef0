#include "capture/CaptureUsbServices.h"

#include "device/AppleFilterChain.h"
#include "transport/SerialNormalization.h"
#include "transport/UsbConfigurationHelper.h"
#include "transport/UsbmuxClient.h"
#include "transport/UsbmuxEndpoint.h"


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
    services.filterChainPreflight = [](std::string_view udid) {
        const transport::FilterChainVerdict verdict = transport::inspectAppleFilterChain(udid);
        return FilterChainCheck{verdict.verdict, verdict.diagnostic};
    };
    services.activateViaSwitchTool = &transport::activateQuickTimeViaHelper;
    services.productIdHint = &usbmuxProductIdHint;
    return services;
}

} // namespace capture
