#pragma once
// What wireless discovery reaches outside itself, behind one record so that tests can stand in
// for the network, the adapters and the phone: the direct query, the browse, the adapters, the
// interface names, the RemotePairing records and the tunnel services of routes.
#include "BridgeLimits.h"
#include "mdns/MdnsBrowser.h"
#include "services/ServiceConnection.h"
#include "wireless/RouteHosts.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bridge::wireless {

using Duration = std::chrono::steady_clock::duration;

// One route's RemotePairing service as discovery drives it.
class RouteService {
public:
    virtual ~RouteService() = default;
    virtual asio::awaitable<void> connect(bool autopair) = 0;
    // Bounded; logs and aborts on a failure of its own.
    virtual asio::awaitable<void> close() = 0;
    // After a verified connect: the stream the CoreDevice TCP tunnel runs on (TLS-PSK to the
    // listener the phone opened), before the tunnel's handshake, within `limit`.
    virtual asio::awaitable<std::unique_ptr<services::ServiceConnection>> openTunnelStream(
        std::chrono::steady_clock::duration limit) = 0;
    virtual const std::string& host() const = 0;
    virtual std::uint16_t port() const = 0;
};

struct WirelessDiscoveryServices {
    std::function<asio::awaitable<std::vector<std::uint16_t>>(const std::string& peer, Duration timeout)> directQuery;
    std::function<asio::awaitable<std::vector<mdns::ServiceAnswer>>(Duration timeout)> browse;
    std::function<std::optional<Adapters>()> adapters;
    InterfaceIndexLookup interfaceIndex;
    // The identifiers of the RemotePairing records on this PC, in the store's order.
    std::function<std::vector<std::string>()> recordIdentifiers;
    std::function<std::unique_ptr<RouteService>(const std::string& identifier, const std::string& host, std::uint16_t port)>
        makeService;
};

// The machine's own: its multicast DNS, adapters, records folder and TCP routes.
WirelessDiscoveryServices systemDiscoveryServices(const BridgeLimits& limits);

} // namespace bridge::wireless
