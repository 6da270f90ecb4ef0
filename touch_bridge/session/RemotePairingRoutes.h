#pragma once
// What the session's wireless road needs to reach a phone over RemotePairing: the identifiers of
// this PC's pair records, and the phone's verified routes as tunnel services, in the order their
// handshakes completed. The caller owns and closes every service it is given.
#include "session/CoreDeviceClient.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bridge {

class RemotePairingRoutes {
public:
    virtual ~RemotePairingRoutes() = default;
    // Throws when the records cannot be listed.
    virtual std::vector<std::string> recordIdentifiers() = 0;
    // MdnsDiscoveryError when multicast DNS cannot be listened to.
    virtual asio::awaitable<std::vector<std::unique_ptr<TunnelService>>> discoverTunnelServices(
        const std::string& identifier, const std::optional<std::string>& airplayPeer,
        std::chrono::steady_clock::duration browseTimeout) = 0;
};

} // namespace bridge
