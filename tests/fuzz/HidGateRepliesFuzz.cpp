// Hostile replies of the phone's HID and display services: a connected-services reply (an XPC
// payload) walked for its surface ids, and an error reply whose user info is a keyed archive of
// the phone's bytes. Each gives a result or a clean failure, never a crash.
#include "BridgeErrors.h"
#include "gate/ConnectedServices.h"
#include "gate/MediaAuthErrorDetail.h"
#include "remote/XpcCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

using namespace bridge::remote;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const XpcObject reply = decodeXpcPayload(bytes);
        bridge::surfaceIdsText(bridge::_connected_surface_ids(reply));
        bridge::_media_auth_error_detail("refused", &reply);
    } catch (const bridge::BridgeFailure&) {
        // A payload that does not decode is the codec's clean failure.
    }
    XpcDictionary error;
    error.push_back({"userInfoWithNSSecureCoding", XpcData(bytes.begin(), bytes.end())});
    XpcDictionary reply;
    reply.push_back({"CoreDevice.error", XpcObject(std::move(error))});
    const XpcObject replyObject(std::move(reply));
    const std::string detail = bridge::_media_auth_error_detail("refused", &replyObject);
    if (detail.size() > 4 * (180 * 4 + 16)) {
        std::fprintf(stderr, "a detail longer than its four labels\n");
        std::abort();
    }
    return 0;
}
