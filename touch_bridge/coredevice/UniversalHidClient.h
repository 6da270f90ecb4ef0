#pragma once
// Universal HID spoken as CoreDevice feature requests on its RemoteXPC connection, one feature
// per service kind: {"featureIdentifier": <feature>, "messageType": "Request", "payload":
// {<operation>: <argument>}}. Listing the connected services is a request whose reply is the
// phone's surface structure; reports and keyboard states are sent without waiting for a reply;
// creating the virtual keyboard is a request whose reply names the new service by "_ServiceID";
// liveness is the connection's PING fence.
#include "coredevice/XpcRequest.h"
#include "gate/HidGateLimits.h"
#include "input/HidServices.h"
#include "remote/RemoteXpcConnection.h"
#include "remote/XpcObject.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <string>

namespace bridge {

class UniversalHidClient : public UniversalHidService {
public:
    // `connection` is open (its channels opened).
    UniversalHidClient(std::unique_ptr<remote::RemoteXpcConnection> connection, std::string serviceName,
                       std::string feature, HidGateLimits limits = {});

    std::string name() const override;
    asio::awaitable<void> close() override;
    void abort() override;
    asio::awaitable<void> sendReport(std::uint64_t surface, std::vector<std::uint8_t> report) override;
    asio::awaitable<std::uint64_t> createKeyboard(std::string product, std::string manufacturer) override;
    asio::awaitable<void> sendKeyboard(std::uint64_t service, std::vector<std::uint8_t> usages,
                                       std::optional<std::uint64_t> stamp) override;

    // The one connected-services request of this connection; the reply's body.
    asio::awaitable<remote::XpcObject> connectedServices();
    asio::awaitable<void> ping();

protected:
    // The reply to `operation`, on the connection's request lock.
    asio::awaitable<remote::XpcObject> request(std::string operation, remote::XpcObject argument);
    asio::awaitable<void> post(std::string operation, remote::XpcObject argument);

private:
    remote::XpcObject featureRequest(const std::string& operation, remote::XpcObject argument) const;

    std::unique_ptr<remote::RemoteXpcConnection> connection_;
    std::string serviceName_;
    std::string feature_;
    HidGateLimits limits_;
    XpcRequester requester_;
};

} // namespace bridge
