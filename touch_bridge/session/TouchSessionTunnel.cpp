// One tunnel attempt: the CoreDevice tunnel proxy on lockdown, a userspace TCP tunnel over it
// whose closing is bounded however its scope is left, the session over it raced against the
// transport monitor, and RSD reached through the dial plane.
#include "session/TouchSession.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "async/CleanupScope.h"
#include "async/Race.h"
#include "async/TaskGroup.h"
#include "protocol/BridgeText.h"
#include "session/JsonFields.h"
#include "session/LockdownConnect.h"

#include <asio/this_coro.hpp>
#include <fmt/format.h>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {
namespace {

constexpr char kCoreDeviceProxyService[] = "com.apple.internal.devicecompute.CoreDeviceProxy";
constexpr std::size_t kRejectionDetailCodePoints = 400;

// A wireless tunnel that failed this way before readiness is worth the RemotePairing road.
bool fallsBackToRemotePairing(const std::exception_ptr& failure)
{
    const std::string code = prerequisiteCode(failure);
    if (!code.empty())
        return code == "apple_connection_lost" || code == "control_service_start_timeout" ||
               code == "remote_control_service_unavailable";
    return isConnectionFailure(failure);
}

} // namespace

asio::awaitable<void> TouchSession::_run_tunnel_attempt(BridgeLockdownClient& lockdown)
{
    const std::uint64_t generation = _generation;
    bool fallBack = false;
    std::exception_ptr failure;
    try {
        co_await _run_until_ready([this, &lockdown, &fallBack]() { return tunnelAttemptBody(lockdown, fallBack); });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const bool beforeReady = _generation == generation && !_recovering;
        if (transport_mode != "wireless" || isCancellation(failure) || !beforeReady || !fallsBackToRemotePairing(failure))
            std::rethrow_exception(failure);
        co_await warn("coredevice_proxy_unavailable", "Network CoreDevice tunnel failed before readiness; trying RemotePairing.");
        fallBack = true;
    }
    if (fallBack)
        co_await _connect_via_remote_pairing();
}

asio::awaitable<void> TouchSession::tunnelAttemptBody(BridgeLockdownClient& lockdown, bool& fallBack)
{
    const std::string clientType(lockdown.client_type());
    const std::string iosVersion = lockdown_value_or_unknown(lockdown, "ProductVersion");
    co_await _trace("coredevice_service_start", jsonFields("phase", "tunnel", "service", kCoreDeviceProxyService,
                                                           "ios_version", iosVersion, "client_type", clientType));
    if (!coreDevice_)
        throw BridgeFailure("ModeUnavailableError", "The CoreDevice tunnel is not part of this build");
    std::unique_ptr<TunnelService> proxy;
    std::exception_ptr failure;
    try {
        proxy = co_await coreDevice_->startTunnelProxy(lockdown);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!isDeviceFailureOf(failure, DeviceFailureKind::InvalidService))
            std::rethrow_exception(failure);
        const std::string detail = cutCodePoints(maskUdid(failureText(failure), udid.value_or("")), kRejectionDetailCodePoints);
        co_await _trace("coredevice_service_rejected", jsonFields("phase", "tunnel", "service", kCoreDeviceProxyService,
                                                                  "error_type", failureTypeName(failure), "detail", detail));
        if (transport_mode != "wireless")
            throw BridgePrerequisiteError("wired_control_service_unavailable",
                                          "The device does not provide the USB CoreDevice tunnel service. Unlock/reconnect "
                                          "the device or explicitly select wireless control.");
        co_await warn("coredevice_proxy_unavailable", "CoreDeviceProxy unavailable; trying RemotePairing.");
        fallBack = true;
        co_return;
    }

    TaskGroup faults(co_await asio::this_coro::executor);
    try {
        co_await _bounded_tunnel(*proxy, [this, &faults, &proxy](TunnelResult& result) -> asio::awaitable<void> {
            if (const std::optional<FaultInjectionPlan> plan = faultInjectionFromEnvironment())
                if (_diagnostic_disconnect_count < static_cast<int>(plan->modes.size()))
                    faults.spawn(injectFaults(*plan, *proxy));
            co_await _run_observed_tunnel(result);
        });
    } catch (...) {
        failure = std::current_exception();
    }
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    co_await scope.finish(faults.close());
    try {
        co_await scope.finish(_bounded_remote_exit(*proxy, limits_.serviceCleanup));
    } catch (const std::exception& error) {
        log::warning(fmt::format("CoreDevice proxy close failed: {}", error.what()));
    }
    if (failure)
        std::rethrow_exception(failure);
    scope.leave();
}

asio::awaitable<void> TouchSession::_bounded_tunnel(TunnelService& service,
                                                    std::function<asio::awaitable<void>(TunnelResult&)> body)
{
    if (!coreDevice_)
        throw BridgeFailure("ModeUnavailableError", "The CoreDevice tunnel is not part of this build");
    TunnelResult result;
    std::exception_ptr failure;
    try {
        result = co_await coreDevice_->startTunnel(service);
        co_await body(result);
    } catch (...) {
        failure = std::current_exception();
    }
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    if (result.client) {
        try {
            co_await scope.finish(with_timeout(result.client->exitTunnel(failure), limits_.tunnelCleanup));
        } catch (...) {
            log::warning(fmt::format("Tunnel cleanup failed: {}", failureTypeName(std::current_exception())));
        }
        if (result.client->hasUserspaceInterface()) {
            try {
                co_await scope.finish(with_timeout(result.client->closeInterface(), limits_.tunnelCleanup));
            } catch (...) {
                log::warning(fmt::format("Tunnel stack cleanup failed: {}", failureTypeName(std::current_exception())));
            }
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    scope.leave();
}

asio::awaitable<void> TouchSession::_run_observed_tunnel(TunnelResult& result)
{
    if (!result.client)
        throw BridgePrerequisiteError("userspace_tunnel_unavailable",
                                      "The selected CoreDevice tunnel did not provide the required userspace network stack.");
    _active_tunnel_client = result.client;
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    TaskGroup sessionTask(executor);
    TaskGroup monitorTask(executor);
    AsyncEvent firstEnded(executor);
    bool sessionEnded = false;
    std::exception_ptr sessionOutcome;
    std::optional<std::string> reason;
    // "hid-observed-session" and "hid-transport-monitor".
    sessionTask.spawn([](TouchSession& self, TunnelResult& tunnel, bool& ended, std::exception_ptr& outcome,
                         AsyncEvent& first) -> asio::awaitable<void> {
        try {
            co_await self._connect_with_tunnel_result(tunnel, true);
        } catch (...) {
            outcome = std::current_exception();
        }
        ended = true;
        first.set();
    }(*this, result, sessionEnded, sessionOutcome, firstEnded));
    monitorTask.spawn([](TouchSession& self, TunnelClient& client, std::optional<std::string>& found,
                         AsyncEvent& first) -> asio::awaitable<void> {
        found = co_await self._wait_transport_failure(client);
        first.set();
    }(*this, *result.client, reason, firstEnded));

    std::exception_ptr failure;
    try {
        co_await firstEnded.wait();
        if (sessionEnded) {
            failure = sessionOutcome;
        } else {
            const auto lost = std::make_exception_ptr(DeviceFailure(DeviceFailureKind::ConnectionFailed, reason.value_or("")));
            if (!_session_ready.isSet() && !_recovering) {
                failure = lost;
            } else {
                co_await sessionTask.close();
                co_await _mark_recovering(lost);
                co_await _recovery_event("transport_failure_detected", lost);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    co_await scope.finish(sessionTask.close());
    co_await scope.finish(monitorTask.close());
    _active_tunnel_client.reset();
    if (failure)
        std::rethrow_exception(failure);
    scope.leave();
}

asio::awaitable<void> TouchSession::_connect_with_tunnel_result(TunnelResult& result, bool preserve_capture_mux)
{
    std::exception_ptr failure;
    try {
        if (!coreDevice_ || !result.client || !result.client->supportsUserspaceDial())
            throw BridgePrerequisiteError("userspace_tunnel_unavailable",
                                          "The selected CoreDevice tunnel did not provide the required userspace network stack.");
        result.client->setPeer(result.address);
        rsd_address = result.address;
        dial_plane = coreDevice_->makeDialPlane(*result.client, result.address);
        co_await dial_plane->open();
        std::exception_ptr rsdFailure;
        try {
            rsd = coreDevice_->makeRsd(*dial_plane, result.address, result.rsdPort);
            if (_recovering)
                co_await _recovery_event("rsd_reconnect_started");
            RsdPeer peer = co_await rsd->open();
            if (peer.udid.empty() || (udid && !_udid_matches(peer.udid)))
                throw BridgePrerequisiteError("device_identity_mismatch", "RSD identity does not match the selected device.");
            rsd_peer = std::move(peer);
        } catch (...) {
            rsdFailure = std::current_exception();
        }
        if (rsdFailure) {
            if (_recovering && !isCancellation(rsdFailure))
                co_await _recovery_event("rsd_reconnect_failed", rsdFailure);
            std::rethrow_exception(rsdFailure);
        }
        if (_recovering)
            co_await _recovery_event("hid_reinit_started");
        co_await _run_hid_session();
    } catch (...) {
        failure = std::current_exception();
    }
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    co_await scope.finish(_cleanup(preserve_capture_mux));
    if (failure)
        std::rethrow_exception(failure);
    scope.leave();
}

} // namespace bridge
