#include "async/CleanupScope.h"

#include "async/Cancellation.h"

#include <asio/this_coro.hpp>

namespace bridge {

asio::awaitable<void> CleanupScope::finish(asio::awaitable<void> step)
{
    bool interrupted = false;
    try {
        co_await std::move(step);
    } catch (...) {
        if (!isCancellation(std::current_exception()))
            throw;
        cancellation_ = std::current_exception();
        interrupted = true;
    }
    // A cancellation that arrived while the step ran but did not stop it also leaves the state
    // cancelled; either way the next step must be able to wait.
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (interrupted || state.cancelled() != asio::cancellation_type::none) {
        if (!cancellation_) {
            try {
                throwCancelled();
            } catch (...) {
                cancellation_ = std::current_exception();
            }
        }
        co_await asio::this_coro::reset_cancellation_state();
    }
}

void CleanupScope::leave()
{
    if (cancellation_)
        std::rethrow_exception(std::exchange(cancellation_, nullptr));
}

} // namespace bridge
