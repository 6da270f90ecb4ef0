#pragma once
// A tunnel service of the bridge's own layers: the connection that the userspace tunnel's
// handshake runs on, whether the tunnel proxy on lockdown or a RemotePairing route gave it.
#include "services/ServiceConnection.h"
#include "session/CoreDeviceClient.h"

#include <asio/awaitable.hpp>

#include <chrono>

namespace bridge {

class StreamTunnelService : public TunnelService {
public:
    // Opened within `limit` on the first call; the service owns it.
    virtual asio::awaitable<services::ServiceConnection*> tunnelStream(std::chrono::steady_clock::duration limit) = 0;
};

} // namespace bridge
