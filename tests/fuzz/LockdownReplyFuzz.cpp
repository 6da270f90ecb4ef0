// Hostile lockdown and service frames: a length-prefixed document of any bytes goes through
// the client's frame check, its property-list reading, the error mapping, StartService's
// answer and the pair-record reader. Bad input is a failure, never a crash.
#include "BridgeErrors.h"
#include "services/LockdownReply.h"
#include "services/PairRecord.h"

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
        bridge::services::pairRecordFromPlist(reply);
        if (const plist::Value* record = reply.find("PairRecord"))
            bridge::services::pairRecordFromPlist(*record);
        bridge::services::checkLockdownReply("StartService", reply);
        bridge::services::serviceAttributesFromReply(reply, "com.apple.mobile.heartbeat");
    } catch (const bridge::BridgeFailure&) {
    }
    return 0;
}
