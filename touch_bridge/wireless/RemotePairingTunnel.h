#pragma once
// A CoreDevice TCP tunnel opened over RemotePairing: its TLS-PSK connection, the tunnel client
// on it and the parameters the phone's handshake gave. The connection outlives the client.
#include "services/ServiceConnection.h"
#include "tunnel/TunnelConnection.h"

#include <memory>

namespace bridge::wireless {

struct RemotePairingTunnel {
    std::unique_ptr<services::ServiceConnection> connection;
    std::unique_ptr<tunnel::TunnelConnection> tunnel;
    tunnel::TunnelParameters parameters;
};

} // namespace bridge::wireless
