// Hostile usbmux replies to the bridge's client: a whole frame of any bytes goes through its
// reply reader, the result, device list and BUID readers, and a pair record's data through the
// record reader. Bad input is a failure, never a crash.
#include "BridgeErrors.h"
#include "services/PairRecord.h"
#include "services/UsbmuxdConnection.h"

#include "device/Base64.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    try {
        const plist::Value reply = bridge::services::readUsbmuxReply(frame, 1);
        bridge::services::usbmuxResultNumber(reply);
        try {
            transport::usbmuxDevicesFromReply(reply);
        } catch (const std::runtime_error&) {
        }
        if (transport::usbmuxPairRecordPresent(reply)) {
            if (const auto document = plist::decodeBase64(reply.find("PairRecordData")->text())) {
                try {
                    bridge::services::pairRecordFromPlist(plist::parseAny(*document));
                } catch (const plist::ParseError&) {
                }
            }
        }
    } catch (const bridge::DeviceFailure&) {
    }
    return 0;
}
