#pragma once
// The client's end of a CoreDevice TCP tunnel on a tunnel service's connection: the handshake
// that gives the addresses and the service directory's port, then IPv6 packets both ways. The
// packet reader returns when the phone ends the stream, so its end says that the tunnel died.
#include "services/ServiceConnection.h"
#include "tunnel/TunnelFraming.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace bridge::tunnel {

class TunnelConnection {
public:
    using PacketSink = std::function<void(std::vector<std::uint8_t>)>;

    explicit TunnelConnection(services::ServiceConnection& service) : service_(service) {}

    // Within `limit`: a time-out is a TimeoutError failure, a malformed answer a
    // TunnelProtocolError, the phone's end a ConnectionTerminated device failure.
    asio::awaitable<TunnelParameters> handshake(std::chrono::steady_clock::duration limit,
                                                std::uint32_t mtu = kDefaultTunnelMtu);
    asio::awaitable<void> sendPacket(std::span<const std::uint8_t> packet);
    // Hands every packet to `sink` until the phone ends the stream (then returns) or the stream
    // breaks (then throws).
    asio::awaitable<void> readPackets(PacketSink sink);

    const TunnelParameters& parameters() const { return parameters_; }

private:
    asio::awaitable<TunnelParameters> exchangeHandshake(std::uint32_t mtu);

    services::ServiceConnection& service_;
    TunnelStreamReader reader_;
    TunnelParameters parameters_;
};

} // namespace bridge::tunnel
