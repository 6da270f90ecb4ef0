// Hostile replies of the phone's SpringBoard and AMFI services: a length-prefixed document of
// any bytes goes through the frame check, the property-list reading and both reply readers.
// Bad input is a failure, never a crash.
#include "BridgeErrors.h"
#include "oneshot/DeveloperModeQueries.h"
#include "services/LockdownReply.h"

#include "device/LockdownFrame.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() < 4)
        return 0;
    try {
        const std::size_t length = transport::checkLockdownLength(bytes.substr(0, 4));
        if (length > bytes.size() - 4)
            return 0;
    } catch (const std::exception&) {
        return 0;
    }
    try {
        const plist::Value reply = bridge::services::parseLockdownDocument(bytes.substr(4));
        (void)bridge::orientationFromReply(reply);
        (void)bridge::revealReplySucceeded(reply);
    } catch (const bridge::BridgeFailure&) {
    }
    return 0;
}
