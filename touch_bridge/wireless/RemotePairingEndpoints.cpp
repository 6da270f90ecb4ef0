#include "wireless/RemotePairingEndpoints.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"

#include <algorithm>

namespace bridge::wireless {
namespace {

void record(nlohmann::ordered_json* diagnostics, const char* key, const nlohmann::ordered_json& value)
{
    if (diagnostics != nullptr)
        (*diagnostics)[key] = value;
}

} // namespace

asio::awaitable<std::vector<Route>> remote_pairing_endpoints(const WirelessDiscoveryServices& services,
                                                            const BridgeLimits& limits, Duration browseTimeout,
                                                            const std::optional<std::string>& peer,
                                                            nlohmann::ordered_json* diagnostics)
{
    if (peer) {
        const std::vector<std::uint16_t> ports = co_await services.directQuery(*peer, limits.peerDirectQuery);
        record(diagnostics, "direct_routes", ports.size());
        if (!ports.empty()) {
            std::vector<Route> direct;
            for (const std::uint16_t port : ports)
                direct.push_back({*peer, port});
            co_return direct;
        }
    }
    const std::vector<mdns::ServiceAnswer> answers = co_await services.browse(browseTimeout);
    record(diagnostics, "services", answers.size());
    record(diagnostics, "failure_stage", "address_resolution");
    const Adapters adapters = services.adapters ? services.adapters().value_or(Adapters{}) : Adapters{};

    std::vector<Route> routes;
    std::size_t invalidScopes = 0;
    for (const auto& answer : answers) {
        std::vector<std::string> peers;
        for (const auto& address : answer.addresses)
            peers.push_back(address.fullForm());
        for (const auto& address : answer.addresses) {
            try {
                for (const auto& host : routeHostsOf(address.fullForm(), peers, adapters, services.interfaceIndex)) {
                    const Route route{host, answer.port};
                    if (std::find(routes.begin(), routes.end(), route) == routes.end())
                        routes.push_back(route);
                }
            } catch (const InvalidScopeError&) {
                ++invalidScopes;
            }
        }
    }
    record(diagnostics, "routes", routes.size());
    record(diagnostics, "invalid_scopes", invalidScopes);
    if (invalidScopes > 0) {
        log::warning("Skipped " + std::to_string(invalidScopes) + " wireless IPv6 routes without a unique local interface index.");
        if (routes.empty())
            throw BridgePrerequisiteError("wireless_remote_pairing_failed",
                                          "Wireless services were advertised, but their IPv6 interfaces could not be resolved. "
                                          "Check that the system's network adapter is enabled; reconnect Wi-Fi and retry.");
    }
    if (!answers.empty() && routes.empty())
        throw BridgePrerequisiteError("wireless_address_resolution_failed",
                                      "Wireless services were advertised, but no usable addresses were resolved from mDNS. "
                                      "Check LAN reachability and mDNS address replies, then retry.");
    if (peer)
        std::erase_if(routes, [&](const Route& route) { return !same_network_peer(route.host, *peer); });
    record(diagnostics, "matched_routes", routes.size());
    co_return routes;
}

} // namespace bridge::wireless
