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
    if (interrupted)
        co_await asio::this_coro::reset_cancellation_state();
    // A cancellation that arrived while the step ran but did not stop it is remembered too.
    co_await rememberCancellation();
}

asio::awaitable<void> CleanupScope::rememberCancellation()
{
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() == asio::cancellation_type::none)
        co_return;
    noteCancellation();
    co_await asio::this_coro::reset_cancellation_state();
}

void CleanupScope::noteCancellation()
{
    if (cancellation_)
        return;
    try {
        throwCancelled();
    } catch (...) {
        cancellation_ = std::current_exception();
    }
}

void CleanupScope::leave()
{
    if (cancellation_)
        std::rethrow_exception(std::exchange(cancellation_, nullptr));
}

} // namespace bridge
