#pragma once
// Universal HID under its older service name ("com.apple.coredevice.hid.universalhid"), spoken
// as CoreDevice feature requests on its RemoteXPC connection: the connected-services listing is
// a request whose reply is the phone's surface structure, a report is sent without waiting for a
// reply, and liveness is the connection's PING fence. This kind has no virtual keyboard of its
// own: its keyboard calls fail, so text and keys need a service of the client's kind.
#include "gate/HidGateLimits.h"
#include "input/HidServices.h"
#include "remote/RemoteXpcConnection.h"
#include "remote/XpcObject.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace bridge {

class LegacyUniversalHidService final : public UniversalHidService {
public:
    // `connection` is open (its channels opened).
    LegacyUniversalHidService(std::unique_ptr<remote::RemoteXpcConnection> connection, HidGateLimits limits = {});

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

private:
    // {"featureIdentifier": <feature>, "messageType": "Request", "payload": {<operation>: <argument>}}
    static remote::XpcObject featureRequest(const std::string& operation, remote::XpcObject argument);

    std::unique_ptr<remote::RemoteXpcConnection> connection_;
    HidGateLimits limits_;
    std::uint64_t nextMessageId_ = 1;
};

} // namespace bridge
