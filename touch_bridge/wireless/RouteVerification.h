#pragma once
// Verifying the RemotePairing routes of one phone: every route at once, each with its own budget
// and at most one retry, the services that verified handed to the caller in the order they
// connected and every other one closed before the call ends.
#include "wireless/RemotePairingEndpoints.h"

#include <memory>
#include <vector>

namespace bridge::wireless {

// No routes: an empty list. Routes but none verified: BridgePrerequisiteError
// "wireless_remote_pairing_failed" naming the kinds of the failures, the first as its cause.
asio::awaitable<std::vector<std::unique_ptr<RouteService>>> get_remote_pairing_tunnel_services(
    const WirelessDiscoveryServices& services, const BridgeLimits& limits, Duration browseTimeout,
    const std::string& identifier, const std::optional<std::string>& peer = std::nullopt);

// Whether a failed handshake is worth one more attempt: a terminated connection, a system or
// network error, a time-out.
bool isRetryableHandshakeFailure(const std::exception_ptr& failure);

} // namespace bridge::wireless
