#pragma once
// The bodies of the bridge's modes, behind one seam: the entry checks the command line, picks
// the mode and reports its outcome; what each mode does lives behind these functions.
#include "BridgeCommandLine.h"
#include "BridgeLimits.h"
#include "BridgeSession.h"
#include "channel/BridgeChannel.h"
#include "protocol/JsonLineWriter.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace bridge {

struct PrintedOutcome {
    std::optional<nlohmann::ordered_json> line;
    JsonLineStyle style = OneShotLineStyle;
    int exitCode = 0;
};

// Every mode of this build. A mode that is not part of it fails with the type name
// "ModeUnavailableError", which the entry reports like any unexpected failure of that mode.
class BridgeModes {
public:
    virtual ~BridgeModes() = default;

    virtual asio::awaitable<PrintedOutcome> resolveAirplayPeer(const BridgeOptions& options, const BridgeLimits& limits);
    // Returns when the input closes; throws when the observation fails.
    virtual asio::awaitable<void> observeOrientation(const BridgeOptions& options, BridgeChannel& channel);
    virtual asio::awaitable<nlohmann::ordered_json> checkSetup(const BridgeOptions& options);
    virtual asio::awaitable<nlohmann::ordered_json> checkRuntime();
    // True when Wi-Fi sync is on.
    virtual asio::awaitable<bool> enableWifiSync(const BridgeOptions& options, BridgeChannel& channel);
    virtual std::unique_ptr<BridgeSession> makeSession(const SessionParameters& parameters, BridgeChannel& channel);
};

} // namespace bridge
