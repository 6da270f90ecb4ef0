#pragma once
// The bridge's modes with the touch session of this build.
#include "BridgeModes.h"
#include "session/CaptureMuxLayer.h"

#include <memory>

namespace bridge {

class SessionModes : public BridgeModes {
public:
    explicit SessionModes(std::shared_ptr<CaptureMuxLayer> captureMux) : captureMux_(std::move(captureMux)) {}

    asio::awaitable<PrintedOutcome> resolveAirplayPeer(const BridgeOptions& options, const BridgeLimits& limits) override;
    asio::awaitable<nlohmann::ordered_json> checkSetup(const BridgeOptions& options) override;
    asio::awaitable<nlohmann::ordered_json> checkRuntime() override;
    asio::awaitable<bool> enableWifiSync(const BridgeOptions& options, BridgeChannel& channel) override;
    asio::awaitable<void> observeOrientation(const BridgeOptions& options, BridgeChannel& channel) override;
    std::unique_ptr<BridgeSession> makeSession(const SessionParameters& parameters, BridgeChannel& channel) override;

private:
    std::shared_ptr<CaptureMuxLayer> captureMux_;
};

} // namespace bridge
