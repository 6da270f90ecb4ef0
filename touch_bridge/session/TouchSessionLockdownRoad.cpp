// From an open lockdown to the tunnel: the phone's identity, the checks and preparations on the
// lockdown, and the supervisor loop that runs tunnel attempts and, on USB, rebuilds the
// transport after an outage, three times at most per outage.
#include "session/TouchSession.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "async/CleanupScope.h"
#include "async/CloseQuietly.h"
#include "async/Race.h"
#include "session/JsonFields.h"
#include "session/LockdownConnect.h"

#include "platform/environment.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cctype>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {
namespace {

constexpr char kBackendVariable[] = "TAVRIN_USB_CONTROL_BACKEND";

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

asio::awaitable<void> TouchSession::_connect_with_lockdown(BridgeLockdownClient& lockdown)
{
    const std::string reported = lockdown.udid();
    if (reported.empty() || (udid && !_udid_matches(reported)))
        throw BridgePrerequisiteError("device_identity_mismatch",
                                      "The connected iPhone does not match the selected device; refusing control.");
    if (!udid)
        udid = reported;

    const std::string clientType(lockdown.client_type());
    const std::string iosVersion = lockdown_value_or_unknown(lockdown, "ProductVersion");
    const std::string productType = lockdown_value_or_unknown(lockdown, "ProductType");
    const std::string route = _usb_mux_transport ? "capture_mux" : "apple_usbmux";
    const std::string policy = platform::env::get(kBackendVariable).value_or("");
    const std::string backendPolicy = policy.empty() ? "upstream_default" : policy;
    co_await _trace("device_context", jsonFields("phase", "lockdown", "ios_version", iosVersion, "product_type", productType,
                                                 "client_type", clientType, "route", route, "backend_policy", backendPolicy));

    const bool wireless = transport_mode == "wireless";
    if (!wireless && lowered(policy) == "wda") {
        co_await _run_wda_backend(lockdown);
        co_return;
    }

    const bool sessionActive = lockdown.session_active();
    const bool paired = lockdown.paired();
    co_await _trace("lockdown_session_state", jsonFields("phase", "lockdown", "client_type", clientType, "paired", paired,
                                                         "session_active", sessionActive));

    std::exception_ptr preflight;
    try {
        co_await _preflight_developer_environment(lockdown);
    } catch (...) {
        preflight = std::current_exception();
    }
    if (preflight) {
        if (!wireless || prerequisiteCode(preflight) != "developer_image_service_unavailable")
            std::rethrow_exception(preflight);
        co_await warn("wireless_ddi_check_deferred",
                      "Network DDI service unavailable; verifying wireless HID before USB preparation.");
    }

    if (!wireless && !_remote_pairing_provision_attempted) {
        _remote_pairing_provision_attempted = true;
        const bool provisioned = co_await _provision_remote_pairing(lockdown);
        const bool active = lockdown.session_active();
        co_await _trace("wireless_provision_result",
                        jsonFields("phase", "lockdown", "provision_ok", provisioned, "session_active", active));
    }

    co_await superviseTunnels(lockdown);
}

asio::awaitable<void> TouchSession::superviseTunnels(BridgeLockdownClient& lockdown)
{
    const bool wireless = transport_mode == "wireless";
    for (;;) {
        _hid_transport_failed = false;
        _session_ready.clear();
        std::unique_ptr<BridgeLockdownClient> own;
        std::exception_ptr failure;
        try {
            BridgeLockdownClient* attemptLockdown = &lockdown;
            if (_recovering) {
                co_await _recovery_event("transport_reconnect_started");
                own = co_await with_timeout(_reconnect_lockdown(), limits_.reconnectLockdown);
                attemptLockdown = own.get();
                co_await _recovery_event("developer_image_check_started");
                std::exception_ptr check;
                try {
                    co_await with_timeout(_preflight_developer_environment(*own), limits_.hidRecoveryReady);
                } catch (...) {
                    check = std::current_exception();
                }
                if (check) {
                    if (!isCancellation(check))
                        co_await _recovery_event("developer_image_check_failed", check);
                    std::rethrow_exception(check);
                }
            }
            co_await _run_tunnel_attempt(*attemptLockdown);
            if (!_hid_transport_failed) {
                co_await closeQuietly(std::move(own), limits_.lockdownCleanup);
                co_return;
            }
            if (wireless)
                throw BridgePrerequisiteError("apple_connection_lost", "Wireless control disconnected; rediscovery is required.");
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Any failure before the first ready, and every failure on wireless, ends the session.
            if (isCancellation(failure) || wireless || (!_session_ready.isSet() && !_recovering)) {
                CleanupScope scope;
                BRIDGE_BEGIN_CLEANUP(scope);
                co_await scope.finish(closeQuietly(std::move(own), limits_.lockdownCleanup));
                std::rethrow_exception(failure);
            }
            co_await _mark_recovering(failure);
            co_await _recovery_event("transport_reconnect_failed", failure);
        }
        co_await closeQuietly(std::move(own), limits_.lockdownCleanup);

        ++_recovery_attempt;
        if (_recovery_attempt > limits_.hidRecoveryAttempts) {
            co_await _recovery_event("recovery_failed");
            throw BridgePrerequisiteError("direct_hid_recovery_exhausted",
                                          "Reverse-control transport recovery failed after three attempts.");
        }
        co_await _recovery_event("recovery_started");
        if (_recovery_attempt > 1) {
            asio::steady_timer pause(co_await asio::this_coro::executor, limits_.recoveryPauseUnit * (_recovery_attempt - 1));
            co_await pause.async_wait(asio::use_awaitable);
        }
    }
}

} // namespace bridge
