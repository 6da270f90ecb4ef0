// The readiness limit of a tunnel start: a start that never reaches ready is cut off, one that
// did is the running session and is waited for without limit.
#include "session/TouchSession.h"

#include "BridgeErrors.h"
#include "async/CleanupScope.h"
#include "async/Race.h"
#include "async/TaskGroup.h"

#include <asio/this_coro.hpp>

namespace bridge {
namespace {

// The operation as the task "hid-transport-session": its outcome is kept, its end announced.
asio::awaitable<void> hidTransportSession(std::function<asio::awaitable<void>()> operation, std::exception_ptr& outcome,
                                          AsyncEvent& ended)
{
    try {
        co_await operation();
    } catch (...) {
        outcome = std::current_exception();
    }
    ended.set();
}

asio::awaitable<void> readyOrLimit(AsyncEvent& ready, std::chrono::steady_clock::duration limit)
{
    co_await with_timeout(ready.wait(), limit);
}

} // namespace

asio::awaitable<void> TouchSession::_run_until_ready(std::function<asio::awaitable<void>()> operation)
{
    TaskGroup tasks(ipc.executor());
    AsyncEvent ended(ipc.executor());
    std::exception_ptr outcome;
    tasks.spawn(hidTransportSession(std::move(operation), outcome, ended));
    std::exception_ptr failure;
    try {
        try {
            co_await race(ended.wait(), readyOrLimit(_session_ready, limits_.hidRecoveryReady));
        } catch (const TimeoutError&) {
            throw BridgePrerequisiteError("control_service_start_timeout", "CoreDevice/RSD/HID did not become ready in time.");
        }
        // Ready, or ended: either way the operation's own end decides.
        co_await ended.wait();
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled task may start no child coroutine: its state is reset first, and the
    // cancellation passes on once the operation's task has ended.
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    co_await scope.finish(tasks.close());
    if (failure)
        std::rethrow_exception(failure);
    scope.leave();
    if (outcome)
        std::rethrow_exception(outcome);
}

} // namespace bridge
