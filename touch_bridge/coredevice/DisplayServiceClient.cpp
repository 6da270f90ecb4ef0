#include "coredevice/DisplayServiceClient.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {

using remote::XpcDictionary;
using remote::XpcObject;

DisplayServiceClient::DisplayServiceClient(std::unique_ptr<remote::RemoteXpcConnection> connection,
                                           std::string deviceIdentifier)
    : connection_(std::move(connection)), caller_(*connection_, std::move(deviceIdentifier))
{
}

std::string DisplayServiceClient::name() const { return DisplayServiceName; }

asio::awaitable<void> DisplayServiceClient::close() { return connection_->close(); }

void DisplayServiceClient::abort() { connection_->abort(); }

asio::awaitable<XpcObject> DisplayServiceClient::startStream(const MediaStreamRequest& request)
{
    XpcDictionary input{{"receiverAddress", request.receiverAddress},
                        {"receiverPort", static_cast<std::uint64_t>(request.receiverPort)},
                        {"senderAddress", request.senderAddress},
                        {"displayID", request.displayId}};
    // Named, not temporaries of the await: GCC 12 mishandles those.
    std::string feature = StartMediaStreamFeature;
    XpcObject argument = std::move(input);
    XpcObject answer = co_await caller_.invoke(std::move(feature), std::move(argument));
    co_return answer;
}

asio::awaitable<void> DisplayServiceClient::stopStream(std::string clientSessionId)
{
    XpcDictionary input{{"clientSessionID", std::move(clientSessionId)}};
    std::string feature = StopMediaStreamFeature;
    XpcObject argument = std::move(input);
    co_await caller_.invoke(std::move(feature), std::move(argument));
}

} // namespace bridge
