// Over the trusted USB lockdown the bridge creates the RemotePairing record that wireless control
// needs (a credential apart from Wi-Fi sync) without a second trust prompt on the phone. It is
// optional: whatever happens, the wired start goes on.
#include "session/TouchSession.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "async/CleanupScope.h"
#include "async/CloseQuietly.h"
#include "async/Race.h"
#include "protocol/BridgeText.h"
#include "session/JsonFields.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {
namespace {

using Json = nlohmann::ordered_json;
constexpr std::size_t kProvisionTextCodePoints = 180;

} // namespace

asio::awaitable<bool> TouchSession::provisionSteps(BridgeLockdownClient& lockdown, std::string& stage)
{
    stage = "open_usb_pairing_service";
    if (!remotePairing_)
        throw BridgeFailure("ModeUnavailableError", "RemotePairing is not part of this build");
    std::unique_ptr<RemotePairingLockdownService> service =
        co_await with_timeout(remotePairing_->openLockdownPairingService(lockdown), limits_.remotePairingStep);
    std::exception_ptr failure;
    try {
        stage = "create_or_verify_pair_record";
        bool newPairing = false;
        try {
            co_await with_timeout(service->connect(true), limits_.remotePairingStep);
        } catch (const RemotePairingNewPairing&) {
            newPairing = true;
        }
        if (newPairing) {
            // The phone closes the control connection after pairing: the new record is verified
            // over a fresh service.
            stage = "reopen_usb_pairing_service";
            co_await closeQuietly(std::move(service), limits_.serviceCleanup);
            service = co_await with_timeout(remotePairing_->openLockdownPairingService(lockdown), limits_.remotePairingStep);
            stage = "verify_new_pair_record";
            co_await with_timeout(service->connect(false), limits_.remotePairingStep);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    co_await scope.finish(closeQuietly(std::move(service), limits_.serviceCleanup));
    if (failure)
        std::rethrow_exception(failure);
    scope.leave();
    co_return true;
}

asio::awaitable<bool> TouchSession::_provision_remote_pairing(BridgeLockdownClient& lockdown)
{
    std::string stage;
    std::exception_ptr failure;
    bool budgetPassed = false;
    try {
        asio::steady_timer budget(co_await asio::this_coro::executor, limits_.remotePairingProvision);
        auto outcome = co_await race(provisionSteps(lockdown, stage), budget.async_wait(asio::use_awaitable));
        if (outcome.index() == 0)
            co_return std::get<0>(outcome);
        budgetPassed = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (isCancellation(failure))
        std::rethrow_exception(failure);
    if (budgetPassed) {
        co_await ipc.emit(jsonFields("event", "warning", "code", "wireless_remote_pairing_provision_failed", "message",
                                     "Optional wireless provisioning exceeded its total time budget; continuing wired startup.",
                                     "error_type", "TimeoutError"));
        co_return false;
    }
    const std::string type = failureTypeName(failure);
    const std::string text = cutCodePoints(failureText(failure), kProvisionTextCodePoints);
    // Where it was raised: the step of the road, as the stage names it.
    const std::string detail = "stage=" + stage + " site=" + (stage.find("open") != std::string::npos
                                                                  ? "RemotePairingServices::openLockdownPairingService"
                                                                  : "RemotePairingLockdownService::connect");
    co_await _trace("wireless_provision_failure", jsonFields("phase", "lockdown", "error_type", type, "detail", detail));
    co_await ipc.emit(jsonFields("event", "warning", "code", "wireless_remote_pairing_provision_failed", "message",
                                 "RemotePairing provisioning did not complete: " + type + ": " + text, "error_type", type));
    co_return false;
}

} // namespace bridge
