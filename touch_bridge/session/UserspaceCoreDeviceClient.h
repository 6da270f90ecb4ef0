#pragma once
// The CoreDevice road's seam filled by the bridge's own lower layers: the tunnel proxy on
// lockdown, the userspace tunnel on lwIP, its dial plane and RSD through it.
#include "session/CoreDeviceClient.h"

#include <chrono>

namespace bridge::remote {
class RsdConnection;
}
namespace bridge::netstack {
class TunnelInterface;
}

namespace bridge {

// The service directory these layers open: the RemoteXPC directory itself and the tunnel's
// userspace interface, which the CoreDevice service clients need for their connections and the
// media receiver.
class UserspaceRsdConnection : public RsdConnection {
public:
    virtual remote::RsdConnection& directory() = 0;
    virtual netstack::TunnelInterface& tunnelInterface() = 0;
};

class UserspaceCoreDeviceClient final : public CoreDeviceClient {
public:
    // `handshakeLimit` bounds the tunnel's handshake on the proxy's connection.
    explicit UserspaceCoreDeviceClient(std::chrono::steady_clock::duration handshakeLimit = std::chrono::seconds(15))
        : handshakeLimit_(handshakeLimit)
    {
    }

    asio::awaitable<std::unique_ptr<TunnelService>> startTunnelProxy(BridgeLockdownClient& lockdown) override;
    asio::awaitable<TunnelResult> startTunnel(TunnelService& service) override;
    std::shared_ptr<DialPlane> makeDialPlane(TunnelClient& client, const std::string& address) override;
    std::shared_ptr<RsdConnection> makeRsd(DialPlane& dialPlane, const std::string& address, std::uint16_t port) override;

private:
    std::chrono::steady_clock::duration handshakeLimit_;
};

} // namespace bridge
