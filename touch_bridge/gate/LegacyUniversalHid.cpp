#include "gate/LegacyUniversalHid.h"

#include "BridgeErrors.h"
#include "gate/GateDecisions.h"
#include "gate/HidPingFence.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {

using remote::XpcDictionary;
using remote::XpcMessage;
using remote::XpcObject;
namespace xpc_flags = remote::xpc_flags;

LegacyUniversalHidService::LegacyUniversalHidService(std::unique_ptr<remote::RemoteXpcConnection> connection,
                                                     HidGateLimits limits)
    : connection_(std::move(connection)), limits_(limits)
{
}

std::string LegacyUniversalHidService::name() const { return LegacyUniversalHidServiceName; }

asio::awaitable<void> LegacyUniversalHidService::close() { return connection_->close(); }

void LegacyUniversalHidService::abort() { connection_->abort(); }

XpcObject LegacyUniversalHidService::featureRequest(const std::string& operation, XpcObject argument)
{
    return XpcDictionary{{"featureIdentifier", LegacyUniversalHidFeature},
                         {"messageType", "Request"},
                         {"payload", XpcDictionary{{operation, std::move(argument)}}}};
}

asio::awaitable<XpcObject> LegacyUniversalHidService::connectedServices()
{
    auto request = co_await connection_->requestLock().lock();
    const std::uint64_t id = nextMessageId_++;
    // Named, not a temporary of the await: GCC 12 destroys such temporaries twice.
    const XpcMessage message{xpc_flags::AlwaysSet | xpc_flags::DataPresent | xpc_flags::WantingReply, id,
                             featureRequest("connectedServices", XpcDictionary{})};
    co_await connection_->send(message);
    for (;;) {
        XpcMessage reply = co_await connection_->receiveBody();
        // Anything else the phone sent on the channel is skipped; the reply carries our id.
        if (reply.messageId == id)
            co_return std::move(*reply.body);
    }
}

asio::awaitable<void> LegacyUniversalHidService::sendReport(std::uint64_t surface, std::vector<std::uint8_t> report)
{
    auto request = co_await connection_->requestLock().lock();
    XpcDictionary send{{"_0", remote::XpcData(std::move(report))}, {"_1", surface}};
    const XpcMessage message{xpc_flags::AlwaysSet | xpc_flags::DataPresent, nextMessageId_++,
                             featureRequest("send", std::move(send))};
    co_await connection_->send(message);
}

asio::awaitable<std::uint64_t> LegacyUniversalHidService::createKeyboard(std::string, std::string)
{
    throw BridgeFailure("ModeUnavailableError", "The legacy Universal HID service has no virtual keyboard");
    co_return 0;
}

asio::awaitable<void> LegacyUniversalHidService::sendKeyboard(std::uint64_t, std::vector<std::uint8_t>,
                                                              std::optional<std::uint64_t>)
{
    throw BridgeFailure("ModeUnavailableError", "The legacy Universal HID service has no virtual keyboard");
    co_return;
}

asio::awaitable<void> LegacyUniversalHidService::ping() { return hidPingFence(*connection_, limits_.hidOperation); }

} // namespace bridge
