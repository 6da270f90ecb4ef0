#include "coredevice/IndigoHidClient.h"

#include "BridgeErrors.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {

using remote::XpcDictionary;

IndigoHidClient::IndigoHidClient(remote::RsdConnection& rsd, std::string deviceIdentifier)
    : rsd_(rsd), deviceIdentifier_(std::move(deviceIdentifier))
{
}

std::string IndigoHidClient::name() const { return IndigoHidServiceName; }

asio::awaitable<void> IndigoHidClient::open()
{
    if (connection_)
        co_return;
    if (!rsd_.handshake().portOf(IndigoHidServiceName))
        throw DeviceFailure(DeviceFailureKind::InvalidService, std::string("no such service ") + IndigoHidServiceName);
    const std::string service = IndigoHidServiceName;
    connection_ = co_await rsd_.connectRemoteXpc(service);
    caller_.emplace(*connection_, deviceIdentifier_);
}

asio::awaitable<void> IndigoHidClient::sendButton(std::uint32_t usagePage, std::uint32_t usageCode, int state)
{
    if (!caller_)
        throw DeviceFailure(DeviceFailureKind::ConnectionTerminated, "the Indigo HID service is not open");
    XpcDictionary input{{"usagePage", static_cast<std::uint64_t>(usagePage)},
                        {"usage", static_cast<std::uint64_t>(usageCode)},
                        {"state", static_cast<std::int64_t>(state)}};
    // Named, not temporaries of the await: GCC 12 mishandles those.
    std::string feature = IndigoButtonFeature;
    remote::XpcObject argument = std::move(input);
    co_await caller_->invoke(std::move(feature), std::move(argument));
}

asio::awaitable<void> IndigoHidClient::close()
{
    caller_.reset();
    if (auto connection = std::move(connection_))
        co_await connection->close();
}

void IndigoHidClient::abort()
{
    caller_.reset();
    if (connection_)
        connection_->abort();
}

} // namespace bridge
