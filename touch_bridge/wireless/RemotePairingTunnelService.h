#pragma once
// RemotePairing over TCP to one route of a phone (a host text, IPv6 link-local ones with "%" and
// an interface index, and a port): `connect` runs the handshake with the record of this PC,
// `startTcpTunnel` asks the verified channel for a listener and opens the CoreDevice TCP tunnel
// to it under TLS-PSK, `close` is bounded. Loop thread only.
#include "pairing/RemotePairingService.h"
#include "services/ServiceConnection.h"
#include "wireless/RemotePairingTunnel.h"
#include "wireless/WirelessDiscoveryServices.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace bridge::wireless {

class RemotePairingTunnelService final : public RouteService {
public:
    RemotePairingTunnelService(std::string identifier, std::string host, std::uint16_t port,
                               pairing::RemotePairingRecords records = pairing::RemotePairingRecords());

    asio::awaitable<void> connect(bool autopair) override { co_await service_.connect(autopair); }
    // The listener's port from the verified channel and a TLS-PSK connection to it on the same
    // host, within `limit`.
    asio::awaitable<std::unique_ptr<services::ServiceConnection>> openTunnelStream(
        std::chrono::steady_clock::duration limit) override;
    // That stream and the tunnel client's handshake on it.
    asio::awaitable<RemotePairingTunnel> startTcpTunnel(std::chrono::steady_clock::duration limit);
    asio::awaitable<void> close() override { co_await service_.close(); }

    const std::string& identifier() const { return service_.identifier(); }
    const std::string& host() const override { return host_; }
    std::uint16_t port() const override { return port_; }
    bool connected() const { return service_.verified(); }

private:
    std::string host_;
    std::uint16_t port_;
    pairing::RemotePairingService service_;
};

// A TCP connection to a route host (numeric, "%index" for a scope).
asio::awaitable<std::unique_ptr<services::ServiceConnection>> dialRoute(const std::string& host, std::uint16_t port);

} // namespace bridge::wireless
