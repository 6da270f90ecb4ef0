#pragma once
// "--resolve-airplay-peer": which phone paired with this PC answers RemotePairing at the network
// address of a running AirPlay session. The result is the `PeerResolveResult` line: "udid",
// "detail", then the diagnostics in the order they were first set.
#include "BridgeModes.h"
#include "wireless/WirelessDiscoveryServices.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace bridge::wireless {

// The verified record identifier, or none; fills `diagnostics` step by step.
asio::awaitable<std::optional<std::string>> resolve_airplay_peer(const WirelessDiscoveryServices& services,
                                                                 const BridgeLimits& limits, const std::string& peer,
                                                                 nlohmann::ordered_json& diagnostics);

// The whole mode under its 20 s limit: the printed line and the exit code.
asio::awaitable<PrintedOutcome> runPeerResolution(const WirelessDiscoveryServices& services, const BridgeLimits& limits,
                                                  const std::string& peer);

// The printed object of an outcome.
nlohmann::ordered_json peerResolveResult(const std::optional<std::string>& udid, const nlohmann::ordered_json& diagnostics);

} // namespace bridge::wireless
