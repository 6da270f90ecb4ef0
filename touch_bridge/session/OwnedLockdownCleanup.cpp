#include "session/OwnedLockdownCleanup.h"

#include "async/CleanupScope.h"
#include "session/BridgeLockdownClient.h"

#include <asio/this_coro.hpp>

namespace bridge {

asio::awaitable<void> closeAfterFailure(services::ServiceConnection& connection, TouchSessionLimits::Duration limit)
{
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    co_await scope.finish(_close_owned_lockdown_service(connection, limit));
}

} // namespace bridge
