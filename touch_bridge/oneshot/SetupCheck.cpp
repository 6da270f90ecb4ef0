#include "oneshot/SetupCheck.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "async/Race.h"
#include "oneshot/DeveloperModeQueries.h"
#include "protocol/BridgeText.h"
#include "session/CaptureMuxEnvironment.h"
#include "session/LockdownConnect.h"

#include "platform/environment.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

namespace bridge {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t DetailCodePoints = 300;
constexpr char BackendVariable[] = "TAVRIN_USB_CONTROL_BACKEND";
constexpr char RevealRejected[] = "The iPhone rejected the Developer Mode reveal request.";

// Where the check stands; a failure is reported with the stage and query of that moment.
struct Progress {
    std::string stage = "open_lockdown";
    std::string query = "not_run";
    std::unique_ptr<BridgeLockdownClient> lockdown;
};

struct Outcome {
    std::string state;
    std::string code;
    std::optional<std::string> detail;
    std::optional<std::string> errorType;
};

Json notCompleted(const Outcome& outcome, const Progress& progress)
{
    Json result;
    result["state"] = outcome.state;
    result["code"] = outcome.code;
    if (outcome.detail)
        result["detail"] = *outcome.detail;
    result["failure_stage"] = progress.stage;
    result["developer_mode_query"] = progress.query;
    if (outcome.errorType)
        result["error_type"] = *outcome.errorType;
    return result;
}

Json completed(const std::string& udid, bool wda)
{
    Json result;
    result["state"] = "Completed";
    result["udid"] = udid;
    if (wda)
        result["backend"] = "wda";
    result["developer_mode_query"] = "enabled";
    return result;
}

bool wdaSelected()
{
    std::string backend = platform::env::get(BackendVariable).value_or("");
    std::transform(backend.begin(), backend.end(), backend.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return backend == "wda";
}

std::optional<DeviceFailureKind> deviceKind(const std::exception_ptr& failure)
{
    for (std::exception_ptr current = failure; current; current = failureCause(current)) {
        try {
            std::rethrow_exception(current);
        } catch (const DeviceFailure& error) {
            return error.kind();
        } catch (...) {
        }
    }
    return std::nullopt;
}

Outcome withFailure(std::string state, std::string code, const std::exception_ptr& failure)
{
    return {std::move(state), std::move(code), cutCodePoints(failureText(failure), DetailCodePoints),
            failureTypeName(failure)};
}

Outcome classify(const std::exception_ptr& failure, bool projectionActive)
{
    switch (deviceKind(failure).value_or(DeviceFailureKind::MuxProtocol)) {
    case DeviceFailureKind::PairingDialogPending: return {"Incomplete", "trust_confirmation_pending", {}, {}};
    case DeviceFailureKind::PairingDenied: return {"Invalid", "trust_denied", {}, {}};
    case DeviceFailureKind::QueryProhibited:
    case DeviceFailureKind::NotPaired: return {"Invalid", "apple_device_not_trusted", {}, {}};
    case DeviceFailureKind::PasscodeProtected: return {"Incomplete", "apple_device_locked", {}, {}};
    default: break;
    }
    if (projectionActive && (isRetryableLockdownFailure(failure) || isTimeoutFailure(failure)))
        return withFailure("Unknown", "apple_connection_lost", failure);
    return withFailure("Unknown", bridge_error_code(failure), failure);
}

asio::awaitable<Json> runCheck(const SetupCheckRequest& request, const SetupCheckLimits& limits, Progress& progress)
{
    progress.lockdown = co_await create_using_usbmux(request.udid, "USB", false, std::nullopt, limits.session);
    BridgeLockdownClient& lockdown = *progress.lockdown;

    progress.stage = "verify_identity";
    if (!udid_matches(lockdown.udid(), request.udid))
        co_return notCompleted({"Invalid", "device_identity_mismatch", {}, {}}, progress);

    if (!lockdown.paired()) {
        progress.stage = "validate_saved_pairing";
        if (lockdown._had_saved_pair_record || lockdown.pairRecord())
            co_return notCompleted({"Incomplete", "pair_record_rejected", {}, {}}, progress);
        if (!request.requestTrust || request.projectionActive)
            co_return notCompleted({"Incomplete", "apple_device_not_trusted", {}, {}}, progress);
        progress.stage = "await_trust_confirmation";
        co_await lockdown.pair(limits.trustAnswer);
        const bool validated = co_await lockdown.start_session();
        if (!validated)
            co_return notCompleted({"Incomplete", "pair_record_rejected", {}, {}}, progress);
    }

    progress.stage = "query_developer_mode";
    progress.query = "unknown";
    const bool developerMode = co_await get_developer_mode_enabled(lockdown);
    progress.query = developerMode ? "enabled" : "disabled";
    if (!developerMode) {
        if (!request.requestTrust || request.projectionActive)
            co_return notCompleted({"Incomplete", "developer_mode_required", {}, {}}, progress);
        progress.stage = "reveal_developer_mode";
        std::exception_ptr failure;
        bool revealed = false;
        try {
            revealed = co_await reveal_developer_mode(lockdown, limits.serviceClose);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && isCancellation(failure))
            std::rethrow_exception(failure);
        if (failure)
            co_return notCompleted(withFailure("Incomplete", "developer_mode_reveal_failed", failure), progress);
        if (!revealed)
            co_return notCompleted({"Incomplete", "developer_mode_reveal_failed", RevealRejected, {}}, progress);
        co_return notCompleted({"Incomplete", "developer_mode_revealed", {}, {}}, progress);
    }

    if (!request.wireless && wdaSelected())
        co_return completed(lockdown.udid(), true);
    if (request.wireless) {
        progress.stage = "check_wifi_sync";
        const bool wifiSync = co_await get_wifi_sync_enabled(lockdown);
        if (!wifiSync)
            co_return notCompleted({"Incomplete", "wireless_pairing_required", {}, {}}, progress);
    }
    co_return completed(lockdown.udid(), false);
}

} // namespace

SetupCheckLimits SetupCheckLimits::scaled(double factor) const
{
    SetupCheckLimits copy = *this;
    for (Duration SetupCheckLimits::*limit : {&SetupCheckLimits::whileMirroring, &SetupCheckLimits::withTrustRequest,
                                              &SetupCheckLimits::plain, &SetupCheckLimits::trustAnswer,
                                              &SetupCheckLimits::serviceClose})
        copy.*limit = std::chrono::duration_cast<Duration>(this->*limit * factor);
    copy.session = session.scaled(factor);
    return copy;
}

asio::awaitable<nlohmann::ordered_json> check_setup_async(const SetupCheckRequest& request,
                                                          const SetupCheckLimits& limits)
{
    const SetupCheckLimits::Duration limit = request.projectionActive ? limits.whileMirroring
                                             : request.requestTrust   ? limits.withTrustRequest
                                                                      : limits.plain;
    Progress progress;
    Json result;
    std::exception_ptr failure;
    try {
        result = co_await with_timeout(runCheck(request, limits, progress), limit);
    } catch (const TimeoutError&) {
        failure = std::make_exception_ptr(TimeoutError("the setup check did not finish in time"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (progress.lockdown) {
        try {
            co_await progress.lockdown->close();
        } catch (...) {
            // The close is bounded and its failures do not change the outcome.
        }
    }
    if (failure)
        result = notCompleted(classify(failure, request.projectionActive), progress);
    co_return result;
}

} // namespace bridge
