// The wireless road when no lockdown or tunnel proxy reaches the phone: this PC's RemotePairing
// record for the device, its routes found on the network, and a tunnel over each route in turn
// until one serves.
#include "session/TouchSession.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "async/CleanupScope.h"
#include "async/CloseQuietly.h"
#include "async/Race.h"
#include "protocol/BridgeText.h"
#include "session/JsonFields.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {
namespace {

constexpr std::size_t kFailureTextCodePoints = 180;
constexpr char kFirewallAdvice[] =
    "Keep the iPhone unlocked on the same LAN and allow mDNS through the system's firewall.";

std::string compactIdentifier(const std::string& identifier)
{
    std::string compact;
    for (const char c : identifier)
        if (c != '-')
            compact += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return compact;
}

std::string typeAndText(const std::exception_ptr& failure)
{
    return failureTypeName(failure) + ": " + cutCodePoints(failureText(failure), kFailureTextCodePoints);
}

// The failures after which another discovered route is worth a try.
bool triesNextRoute(const std::exception_ptr& failure)
{
    static const std::set<std::string> retried = {"apple_connection_lost", "touch_surface_unavailable",
                                                  "control_service_start_timeout", "wireless_remote_pairing_failed"};
    const std::string code = prerequisiteCode(failure);
    return code.empty() || retried.contains(code);
}

} // namespace

asio::awaitable<void> TouchSession::remotePairingRoad(bool allowDdiRecovery)
{
    if (!udid)
        throw BridgePrerequisiteError("wireless_remote_pairing_required",
                                      "Wireless CoreDevice control requires a known Apple UDID and a USB provisioning pass.");
    if (!remotePairingRoutes_)
        throw BridgeFailure("ModeUnavailableError", "RemotePairing is not part of this build");
    std::vector<std::string> identifiers;
    try {
        identifiers = remotePairingRoutes_->recordIdentifiers();
    } catch (const std::exception&) {
        throw BridgePrerequisiteError("wireless_remote_pairing_failed",
                                      "Unable to inspect local RemotePairing records: " + typeAndText(std::current_exception()),
                                      std::current_exception());
    }
    const auto record = std::find_if(identifiers.begin(), identifiers.end(), [this](const std::string& identifier) {
        return compactIdentifier(identifier) == compactIdentifier(*udid);
    });
    if (record == identifiers.end())
        throw BridgePrerequisiteError("wireless_remote_pairing_required",
                                      "This PC has no RemotePairing record for the device. Connect it by USB once, unlock "
                                      "it, and let the bridge finish wireless provisioning before using wireless control.");

    co_await _emit_status("discovering_wireless_device");
    std::vector<std::unique_ptr<TunnelService>> services = co_await discoverRemotePairingRoutes(*record);

    bool needsDdi = false;
    bool served = false;
    std::exception_ptr last;
    std::exception_ptr passing;
    try {
        for (std::size_t index = 0; index < services.size(); ++index) {
            const std::uint64_t generation = _generation;
            std::exception_ptr failure;
            try {
                co_await runRemotePairingRoute(*services[index]);
                served = true;
                break;
            } catch (...) {
                failure = std::current_exception();
            }
            if (isCancellation(failure) || _generation != generation || _recovering || !triesNextRoute(failure))
                std::rethrow_exception(failure);
            last = failure;
            if (prerequisiteCode(failure) == "touch_surface_unavailable")
                needsDdi = true;
            if (index + 1 < services.size())
                co_await warn("wireless_route_retry",
                              fmt::format("Wireless route {} failed; trying the next discovered address.", index + 1));
        }
    } catch (...) {
        passing = std::current_exception();
    }
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    for (std::unique_ptr<TunnelService>& service : services)
        co_await scope.finish(closeQuietly(std::move(service), limits_.remotePairingServiceClose));
    if (passing)
        std::rethrow_exception(passing);
    scope.leave();
    if (served || !last)
        co_return;
    // Every route failed.
    if (needsDdi && allowDdiRecovery) {
        co_await _prepare_ddi_for_remote_pairing();
        co_await remotePairingRoad(false);
        co_return;
    }
    if (!prerequisiteCode(last).empty())
        std::rethrow_exception(last);
    throw BridgePrerequisiteError("wireless_remote_pairing_failed", "All discovered wireless control routes failed.", last);
}

asio::awaitable<std::vector<std::unique_ptr<TunnelService>>> TouchSession::discoverRemotePairingRoutes(
    const std::string& identifier)
{
    std::vector<std::unique_ptr<TunnelService>> services;
    try {
        services = co_await with_timeout(
            remotePairingRoutes_->discoverTunnelServices(identifier, airplay_peer, limits_.remotePairingBrowse),
            limits_.remotePairingBrowse + limits_.remotePairingDiscoveryGrace);
    } catch (const TimeoutError&) {
        throw BridgePrerequisiteError("wireless_device_not_discoverable",
                                      std::string("RemotePairing discovery timed out. ") + kFirewallAdvice,
                                      std::current_exception());
    } catch (const BridgePrerequisiteError&) {
        throw;
    } catch (const MdnsDiscoveryError& error) {
        throw BridgePrerequisiteError("wireless_discovery_unavailable", error.what(), std::current_exception());
    } catch (const std::exception&) {
        const std::exception_ptr failure = std::current_exception();
        if (isCancellation(failure))
            throw;
        throw BridgePrerequisiteError("wireless_remote_pairing_failed", "RemotePairing discovery failed: " + typeAndText(failure),
                                      failure);
    }
    if (services.empty())
        throw BridgePrerequisiteError("wireless_device_not_discoverable",
                                      std::string("No RemotePairing service was discovered. ") + kFirewallAdvice);
    co_return services;
}

asio::awaitable<void> TouchSession::runRemotePairingRoute(TunnelService& service)
{
    _session_ready.clear();
    _hid_transport_failed = false;
    co_await _run_until_ready([this, &service]() {
        return _bounded_tunnel(service, [this](TunnelResult& result) { return _run_observed_tunnel(result); });
    });
    if (_hid_transport_failed)
        throw BridgePrerequisiteError("apple_connection_lost", "The RemotePairing control transport disconnected.");
}

} // namespace bridge
