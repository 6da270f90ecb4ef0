// Hostile replies of the phone's SpringBoard and AMFI services: a length-prefixed document of
// any bytes goes through the frame check, the property-list reading and both reply readers.
// Bad input is a failure, never a crash.
#include "BridgeErrors.h"
#include "oneshot/DeveloperModeQueries.h"
#include "services/LockdownReply.h"

#include "LockdownDocumentInput.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<std::string_view> document = lockdownDocument(data, size);
    if (!document)
        return 0;
    try {
        const plist::Value reply = bridge::services::parseLockdownDocument(*document);
        (void)bridge::orientationFromReply(reply);
        (void)bridge::revealReplySucceeded(reply);
    } catch (const bridge::BridgeFailure&) {
    }
    return 0;
}
