#pragma once
// The RemotePairing routes seam filled by the bridge's own wireless discovery: this PC's records
// folder, multicast DNS and the verified TCP routes, each handed over as a tunnel service whose
// stream is the TLS-PSK connection to the listener the phone opened.
#include "BridgeLimits.h"
#include "session/RemotePairingRoutes.h"

namespace bridge {

class UserspaceRemotePairingRoutes final : public RemotePairingRoutes {
public:
    explicit UserspaceRemotePairingRoutes(BridgeLimits limits = {}) : limits_(limits) {}

    std::vector<std::string> recordIdentifiers() override;
    asio::awaitable<std::vector<std::unique_ptr<TunnelService>>> discoverTunnelServices(
        const std::string& identifier, const std::optional<std::string>& airplayPeer,
        std::chrono::steady_clock::duration browseTimeout) override;

private:
    BridgeLimits limits_;
};

} // namespace bridge
