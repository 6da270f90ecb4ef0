#pragma once
// A CoreDevice feature invocation, the request form of the phone's CoreDevice services (display,
// Indigo, pasteboard): a dictionary naming the feature, its input, the target device and a fresh
// invocation id; the reply carries "CoreDevice.output", or "CoreDevice.error" when the phone
// refused. A refusal keeps the whole reply, so callers read its detail from the structure.
#include "coredevice/XpcRequest.h"
#include "remote/RemoteXpcConnection.h"
#include "remote/XpcObject.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>

namespace bridge {

// The request dictionary.
remote::XpcObject coreDeviceFeatureRequest(const std::string& feature, remote::XpcObject input,
                                           const std::string& deviceIdentifier);
// The reply's output (an empty dictionary when it has none). A reply with "CoreDevice.error"
// throws CoreDeviceFeatureError "<feature>. Got error: <the error>"; a reply that is no
// dictionary throws BridgeFailure "XpcProtocolError".
remote::XpcObject coreDeviceFeatureOutput(const std::string& feature, remote::XpcObject reply);
// A short printed form of a value, for failure texts: {key: value, ...}, [..], numbers, quoted texts.
std::string printXpcValue(const remote::XpcObject& value, int depth = 0);

// One feature invocation at a time on one service connection.
class CoreDeviceFeatureCaller {
public:
    CoreDeviceFeatureCaller(remote::RemoteXpcConnection& connection, std::string deviceIdentifier)
        : requester_(connection), deviceIdentifier_(std::move(deviceIdentifier))
    {
    }
    // Sends the request and waits for the reply that carries its message id (the caller bounds it).
    asio::awaitable<remote::XpcObject> invoke(std::string feature, remote::XpcObject input);

private:
    XpcRequester requester_;
    std::string deviceIdentifier_;
};

} // namespace bridge
