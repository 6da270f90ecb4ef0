#include "wireless/PeerResolution.h"

#include "BridgeErrors.h"
#include "async/Race.h"
#include "pairing/RemotePairingRecords.h"
#include "wireless/RemotePairingEndpoints.h"

#include <set>
#include <system_error>

namespace bridge::wireless {
namespace {

bool isTimeout(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TimeoutError&) {
        return true;
    } catch (const std::system_error& error) {
        return error.code() == std::errc::timed_out;
    } catch (...) {
        return false;
    }
}

std::vector<std::string> candidates(const WirelessDiscoveryServices& services)
{
    std::vector<std::string> usable;
    std::set<std::string> seen;
    for (const auto& identifier : services.recordIdentifiers())
        if (pairing::isUsableRecordIdentifier(identifier) && seen.insert(identifier).second)
            usable.push_back(identifier);
    return usable;
}

} // namespace

asio::awaitable<std::optional<std::string>> resolve_airplay_peer(const WirelessDiscoveryServices& services,
                                                                 const BridgeLimits& limits, const std::string& peer,
                                                                 nlohmann::ordered_json& diagnostics)
{
    diagnostics["failure_stage"] = "mdns_discovery";
    const std::vector<Route> routes = co_await remote_pairing_endpoints(services, limits, limits.peerBrowse, peer, &diagnostics);
    if (routes.empty()) {
        const bool advertised = diagnostics.contains("services") && diagnostics["services"].get<int>() > 0;
        diagnostics["failure_stage"] = advertised ? "peer_match" : "mdns_discovery";
        diagnostics["code"] = advertised ? "wireless_peer_address_mismatch" : "wireless_device_not_discoverable";
        co_return std::nullopt;
    }
    diagnostics["failure_stage"] = "local_pair_records";
    const std::vector<std::string> identifiers = candidates(services);
    diagnostics["pair_records"] = identifiers.size();
    if (identifiers.empty()) {
        diagnostics["code"] = "wireless_no_local_pair_records";
        co_return std::nullopt;
    }
    diagnostics["failure_stage"] = "pair_handshake";
    diagnostics["attempts"] = 0;
    diagnostics["handshake_timeouts"] = 0;
    for (const Route& route : routes) {
        for (const std::string& identifier : identifiers) {
            diagnostics["attempts"] = diagnostics["attempts"].get<int>() + 1;
            auto service = services.makeService(identifier, route.host, route.port);
            std::exception_ptr failure;
            try {
                co_await with_timeout(service->connect(false), limits.peerHandshake);
            } catch (...) {
                failure = std::current_exception();
            }
            try {
                co_await service->close();
            } catch (...) {
            }
            if (!failure)
                co_return identifier;
            diagnostics["error_type"] = failureTypeName(failure);
            if (isTimeout(failure))
                diagnostics["handshake_timeouts"] = diagnostics["handshake_timeouts"].get<int>() + 1;
        }
    }
    diagnostics["code"] = "wireless_remote_pairing_failed";
    co_return std::nullopt;
}

nlohmann::ordered_json peerResolveResult(const std::optional<std::string>& udid, const nlohmann::ordered_json& diagnostics)
{
    nlohmann::ordered_json result;
    result["udid"] = udid ? nlohmann::ordered_json(*udid) : nlohmann::ordered_json(nullptr);
    std::string detail;
    for (const auto& [key, value] : diagnostics.items())
        if (value.is_number_integer())
            detail += (detail.empty() ? "" : " ") + key + "=" + std::to_string(value.get<long long>());
    result["detail"] = detail;
    for (const auto& [key, value] : diagnostics.items())
        result[key] = value;
    return result;
}

asio::awaitable<PrintedOutcome> runPeerResolution(const WirelessDiscoveryServices& services, const BridgeLimits& limits,
                                                  const std::string& peer)
{
    nlohmann::ordered_json diagnostics = nlohmann::ordered_json::object();
    std::optional<std::string> udid;
    std::exception_ptr failure;
    try {
        udid = co_await with_timeout(resolve_airplay_peer(services, limits, peer, diagnostics), limits.peerResolution);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const BridgePrerequisiteError& error) {
            diagnostics["code"] = error.code();
        } catch (const MdnsDiscoveryError&) {
            diagnostics["code"] = "wireless_mdns_listener_failed";
        } catch (const TimeoutError&) {
            diagnostics["code"] = "wireless_identity_probe_timeout";
        } catch (const std::system_error& error) {
            diagnostics["code"] = error.code() == std::errc::timed_out ? "wireless_identity_probe_timeout"
                                                                        : "wireless_identity_probe_io_error";
        }
        // Any other kind is an unexpected failure of the mode: it passes on to the entry.
        diagnostics["error_type"] = failureTypeName(failure);
        udid.reset();
    }
    if (udid) {
        diagnostics["code"] = "wireless_identity_verified";
        diagnostics["failure_stage"] = "";
        diagnostics["error_type"] = "";
    }
    co_return PrintedOutcome{peerResolveResult(udid, diagnostics), SpacedOneShotLineStyle, udid ? 0 : 1};
}

} // namespace bridge::wireless
