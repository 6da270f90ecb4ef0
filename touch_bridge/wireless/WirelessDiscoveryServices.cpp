#include "wireless/WirelessDiscoveryServices.h"

#include "pairing/RemotePairingRecords.h"
#include "wireless/RemotePairingTunnelService.h"

namespace bridge::wireless {

WirelessDiscoveryServices systemDiscoveryServices(const BridgeLimits& limits)
{
    WirelessDiscoveryServices services;
    services.directQuery = [](const std::string& peer, Duration timeout) { return mdns::query_remotepairing_peer(peer, timeout); };
    mdns::BrowseOptions options;
    options.queryRetry = limits.mdnsQueryRetry;
    options.maxQueuedDatagrams = limits.mdnsMaxQueuedDatagrams;
    options.caps = {limits.mdnsMaxNames, limits.mdnsMaxTargetsPerInstance, limits.mdnsMaxAddressesPerHost};
    options.addressLookup = []() -> std::optional<mdns::AddressInterfaceLookup> {
        auto adapters = platform::net::listNetworkAdapters();
        if (!adapters)
            return std::nullopt;
        return adapterDescription(std::move(*adapters));
    };
    services.browse = [options](Duration timeout) { return mdns::browse_remotepairing(timeout, options); };
    services.adapters = [] { return platform::net::listNetworkAdapters(); };
    services.interfaceIndex = [](const std::string& name) { return platform::net::interfaceIndex(name); };
    services.recordIdentifiers = [] { return pairing::RemotePairingRecords().identifiers(); };
    services.makeService = [](const std::string& identifier, const std::string& host,
                              std::uint16_t port) -> std::unique_ptr<RouteService> {
        return std::make_unique<RemotePairingTunnelService>(identifier, host, port);
    };
    return services;
}

} // namespace bridge::wireless
