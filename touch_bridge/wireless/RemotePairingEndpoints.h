#pragma once
// The routes (host, port) of the RemotePairing service: the direct query to a known peer first,
// else a browse, its addresses turned into route hosts, and with a peer only the routes whose
// host is the peer's address. Diagnostics are recorded as each step runs.
#include "wireless/WirelessDiscoveryServices.h"

#include <nlohmann/json.hpp>

namespace bridge::wireless {

struct Route {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const Route&) const = default;
};

// BridgePrerequisiteError "wireless_remote_pairing_failed" when advertised IPv6 routes had no
// usable interface and nothing else was built, "wireless_address_resolution_failed" when
// answers came without any usable address; MdnsDiscoveryError from the browse.
asio::awaitable<std::vector<Route>> remote_pairing_endpoints(const WirelessDiscoveryServices& services,
                                                            const BridgeLimits& limits, Duration browseTimeout,
                                                            const std::optional<std::string>& peer = std::nullopt,
                                                            nlohmann::ordered_json* diagnostics = nullptr);

} // namespace bridge::wireless
