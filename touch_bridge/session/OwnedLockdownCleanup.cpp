#include "session/OwnedLockdownCleanup.h"

#include "async/CleanupScope.h"
#include "session/BridgeLockdownClient.h"

#include <asio/this_coro.hpp>

namespace bridge {

asio::awaitable<void> closeAfterFailure(services::ServiceConnection& connection, TouchSessionLimits::Duration limit)
{
    CleanupScope scope;
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) {
        scope.noteCancellation();
        co_await asio::this_coro::reset_cancellation_state();
    }
    co_await scope.finish(_close_owned_lockdown_service(connection, limit));
}

} // namespace bridge
