#include "session/UserspaceRemotePairingRoutes.h"

#include "pairing/RemotePairingRecords.h"
#include "session/StreamTunnelService.h"
#include "wireless/RouteVerification.h"
#include "wireless/WirelessDiscoveryServices.h"

namespace bridge {
namespace {

// A verified route: the tunnel's stream is opened on the first tunnel start and closed before
// the route's own RemotePairing connection.
class RouteTunnelService final : public StreamTunnelService {
public:
    explicit RouteTunnelService(std::unique_ptr<wireless::RouteService> route) : route_(std::move(route)) {}

    asio::awaitable<services::ServiceConnection*> tunnelStream(std::chrono::steady_clock::duration limit) override
    {
        if (!stream_)
            stream_ = co_await route_->openTunnelStream(limit);
        co_return stream_.get();
    }

    asio::awaitable<void> close() override
    {
        if (stream_)
            co_await stream_->close();
        co_await route_->close();
    }

    void abort() override
    {
        if (stream_)
            stream_->abort();
    }

private:
    std::unique_ptr<wireless::RouteService> route_;
    std::unique_ptr<services::ServiceConnection> stream_;
};

} // namespace

std::vector<std::string> UserspaceRemotePairingRoutes::recordIdentifiers()
{
    return pairing::RemotePairingRecords().identifiers();
}

asio::awaitable<std::vector<std::unique_ptr<TunnelService>>> UserspaceRemotePairingRoutes::discoverTunnelServices(
    const std::string& identifier, const std::optional<std::string>& airplayPeer,
    std::chrono::steady_clock::duration browseTimeout)
{
    std::vector<std::unique_ptr<wireless::RouteService>> routes = co_await wireless::get_remote_pairing_tunnel_services(
        wireless::systemDiscoveryServices(limits_), limits_, browseTimeout, identifier, airplayPeer);
    std::vector<std::unique_ptr<TunnelService>> services;
    for (std::unique_ptr<wireless::RouteService>& route : routes)
        services.push_back(std::make_unique<RouteTunnelService>(std::move(route)));
    co_return services;
}

} // namespace bridge
