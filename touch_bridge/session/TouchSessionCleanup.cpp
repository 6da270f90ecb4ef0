// The bounded, cancellation-proof clean-up that every road of the session ends with: each
// close has its limit, a close that did not finish drops the transport under it, and a
// cancellation that arrives meanwhile stops no later step; it passes on after the last one.
#include "session/TouchSession.h"

#include "session/HidSession.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "async/CleanupScope.h"
#include "async/Race.h"
#include "protocol/BridgeText.h"

#include <asio/this_coro.hpp>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {
namespace {

constexpr std::size_t kCleanupTextCodePoints = 160;

} // namespace

asio::awaitable<void> TouchSession::_bounded_remote_exit(RemoteClosable& service, TouchSessionLimits::Duration limit)
{
    std::exception_ptr failure;
    try {
        co_await with_timeout(service.close(), limit);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    try {
        service.abort();
    } catch (const std::exception&) {
    }
    std::rethrow_exception(failure);
}

asio::awaitable<void> TouchSession::_close_remote_service(RemoteClosable& service, const std::string& stage)
{
    std::exception_ptr failure;
    try {
        co_await _bounded_remote_exit(service, limits_.serviceCleanup);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (isCancellation(failure))
        std::rethrow_exception(failure);
    const std::string text = cutCodePoints(failureText(failure), kCleanupTextCodePoints);
    co_await warn("cleanup_stage_failed", "stage=" + stage + " error=" + failureTypeName(failure) + ": " + text);
}

asio::awaitable<void> TouchSession::_cleanup(bool preserve_capture_mux)
{
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    HidSession* hidSession = hidSession_.get();
    if (hidSession) {
        co_await scope.finish(hidSession->releaseHeldState());
        co_await scope.finish(hidSession->releaseHeldButtons());
        co_await scope.finish(hidSession->closeOwnedHid("hid"));
        co_await scope.finish(hidSession->closeIndigoService());
        co_await scope.finish(hidSession->closePasteboard());
    }
    if (!preserve_capture_mux)
        co_await scope.finish(_close_capture_mux());
    if (hidSession) {
        co_await scope.finish(hidSession->stopDrain());
        hidSession->forgetHeldInput();
        co_await scope.finish(hidSession->stopSessionStream());
        hidSession->closeReceiver();
        co_await scope.finish(hidSession->closeDisplay());
    }
    // Taken out before the close, so that a second clean-up finds nothing left.
    if (std::shared_ptr<RsdConnection> directory = std::move(rsd))
        co_await scope.finish(_close_remote_service(*directory, "rsd"));
    if (std::shared_ptr<DialPlane> plane = std::move(dial_plane))
        co_await scope.finish(_close_remote_service(*plane, "dial_plane"));
    rsd_peer.reset();
    if (hidSession)
        hidSession->forgetServices();
    scope.leave();
}

} // namespace bridge
