#include "coredevice/UniversalHidClient.h"

#include "BridgeErrors.h"
#include "gate/ConnectedServices.h"
#include "gate/HidPingFence.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {

using remote::XpcDictionary;
using remote::XpcObject;

UniversalHidClient::UniversalHidClient(std::unique_ptr<remote::RemoteXpcConnection> connection,
                                       std::string serviceName, std::string feature, HidGateLimits limits)
    : connection_(std::move(connection)), serviceName_(std::move(serviceName)), feature_(std::move(feature)),
      limits_(limits), requester_(*connection_)
{
}

std::string UniversalHidClient::name() const { return serviceName_; }

asio::awaitable<void> UniversalHidClient::close() { return connection_->close(); }

void UniversalHidClient::abort() { connection_->abort(); }

XpcObject UniversalHidClient::featureRequest(const std::string& operation, XpcObject argument) const
{
    return XpcDictionary{{"featureIdentifier", feature_},
                         {"messageType", "Request"},
                         {"payload", XpcDictionary{{operation, std::move(argument)}}}};
}

asio::awaitable<XpcObject> UniversalHidClient::request(std::string operation, XpcObject argument)
{
    return requester_.request(featureRequest(operation, std::move(argument)));
}

asio::awaitable<void> UniversalHidClient::post(std::string operation, XpcObject argument)
{
    return requester_.post(featureRequest(operation, std::move(argument)));
}

asio::awaitable<XpcObject> UniversalHidClient::connectedServices()
{
    return request("connectedServices", XpcDictionary{});
}

asio::awaitable<void> UniversalHidClient::sendReport(std::uint64_t surface, std::vector<std::uint8_t> report)
{
    return post("send", XpcDictionary{{"_0", remote::XpcData(std::move(report))}, {"_1", surface}});
}

asio::awaitable<std::uint64_t> UniversalHidClient::createKeyboard(std::string product, std::string manufacturer)
{
    // Named, not temporaries of the await: GCC 12 mishandles those.
    std::string operation = "createKeyboard";
    XpcObject argument = XpcDictionary{{"_0", std::move(product)}, {"_1", std::move(manufacturer)}};
    const XpcObject reply = co_await request(std::move(operation), std::move(argument));
    const std::set<std::uint64_t> ids = _connected_surface_ids(reply);
    if (ids.empty())
        throw BridgeFailure("XpcProtocolError", "Universal HID created a keyboard but named no service for it");
    co_return *ids.begin();
}

asio::awaitable<void> UniversalHidClient::sendKeyboard(std::uint64_t service, std::vector<std::uint8_t> usages,
                                                       std::optional<std::uint64_t> stamp)
{
    XpcDictionary argument{{"_0", remote::XpcData(std::move(usages))}, {"_1", service}};
    if (stamp)
        argument.push_back({"_2", *stamp});
    return post("sendKeyboard", std::move(argument));
}

asio::awaitable<void> UniversalHidClient::ping() { return hidPingFence(*connection_, limits_.hidOperation); }

} // namespace bridge
