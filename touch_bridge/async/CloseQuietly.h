#pragma once
// Closing something a road owns when its close may fail or hang and nothing depends on it: the
// close gets `limit`, its failures are dropped, and a cancellation that came before or during
// it passes on afterwards.
#include "async/CleanupScope.h"
#include "async/Race.h"

#include <chrono>
#include <memory>

namespace bridge {

template <typename Owned>
asio::awaitable<void> closeQuietly(std::unique_ptr<Owned> owned, std::chrono::steady_clock::duration limit)
{
    if (!owned)
        co_return;
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    try {
        co_await scope.finish(with_timeout(owned->close(), limit));
    } catch (const std::exception&) {
    }
    scope.leave();
}

} // namespace bridge
