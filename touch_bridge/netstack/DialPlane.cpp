#include "netstack/DialPlane.h"

#include "BridgeErrors.h"

#include <algorithm>

namespace bridge::netstack {

DialPlane::DialPlane(TunnelInterface& interface, std::string address)
    : interface_(interface), address_(std::move(address))
{
}

DialPlane::~DialPlane()
{
    for (const auto& connection : connections_)
        connection->abort();
}

void DialPlane::open()
{
    if (!interface_.isOpen())
        throw BridgeFailure("TunnelProtocolError", "the tunnel's interface is closed");
    if (interface_.peer() != address_)
        throw BridgeFailure("TunnelProtocolError", "the tunnel's interface has no peer " + address_);
    open_ = true;
}

asio::awaitable<services::StreamSocket> DialPlane::dial(std::uint16_t port)
{
    if (!open_ || !interface_.isOpen())
        throw DeviceFailure(DeviceFailureKind::ConnectionFailed, "the tunnel's dial plane is closed");
    std::erase_if(connections_, [](const auto& connection) { return connection->finished(); });
    const std::shared_ptr<StackConnection> connection =
        co_await StackConnection::connect(interface_.lwipInterface(), interface_.localAddress(), address_, port);
    connections_.push_back(connection);
    co_return connection->takeSocket();
}

asio::awaitable<void> DialPlane::close()
{
    open_ = false;
    for (const auto& connection : connections_)
        connection->abortUnlessClosing();
    connections_.clear();
    co_return;
}

} // namespace bridge::netstack
