// Hostile lockdown and service frames: a length-prefixed document of any bytes goes through
// the client's frame check, its property-list reading, the error mapping, StartService's
// answer and the pair-record reader. Bad input is a failure, never a crash.
#include "BridgeErrors.h"
#include "services/LockdownReply.h"
#include "services/PairRecord.h"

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
        bridge::services::pairRecordFromPlist(reply);
        if (const plist::Value* record = reply.find("PairRecord"))
            bridge::services::pairRecordFromPlist(*record);
        bridge::services::checkLockdownReply("StartService", reply);
        bridge::services::serviceAttributesFromReply(reply, "com.apple.mobile.heartbeat");
    } catch (const bridge::BridgeFailure&) {
    }
    return 0;
}
