// Feeds arbitrary bytes to the usbmux and lockdown reply readers: a whole usbmux frame, then
// the readers of each reply kind, and the lockdown framing. Only the documented errors may
// come out.
#include "device/DeviceListEntry.h"
#include "device/LockdownClient.h"
#include "device/LockdownFrame.h"
#include "device/Utf16Text.h"
#include "transport/UsbmuxClient.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const plist::Value reply = transport::parseUsbmuxReplyFrame(bytes);
        transport::usbmuxTunnelAccepted(reply);
        transport::usbmuxPairRecordPresent(reply);
        transport::DeviceListEntry entry;
        transport::applyLockdownValues(reply, entry);
        for (const transport::UsbmuxDevice& device : transport::usbmuxDevicesFromReply(reply))
            transport::utf8ToWide(device.serialNumber);
    } catch (const std::runtime_error&) {
    }
    if (size >= 4) {
        try {
            const std::size_t length = transport::checkLockdownLength(bytes.substr(0, 4));
            if (length <= size - 4)
                {
                transport::DeviceListEntry entry;
                transport::applyLockdownValues(plist::parse(bytes.substr(4, length)), entry);
            }
        } catch (const std::runtime_error&) {
        }
    }
    return 0;
}
