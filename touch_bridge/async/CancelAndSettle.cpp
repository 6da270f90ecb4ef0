#include "async/CancelAndSettle.h"

#include "async/Cancellation.h"

#include <asio/error.hpp>
#include <asio/this_coro.hpp>

#include <exception>
#include <system_error>

namespace bridge {

asio::awaitable<void> cancelAndSettle(std::function<void()> cancel, AsyncEvent& changed,
                                      std::function<bool()> settled)
{
    cancel();
    std::exception_ptr cancelled;
    {
        const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) {
            cancelled = std::make_exception_ptr(std::system_error(asio::error::operation_aborted));
            co_await asio::this_coro::reset_cancellation_state();
        }
    }
    while (!settled()) {
        changed.clear();
        bool interrupted = false;
        try {
            co_await changed.wait();
        } catch (...) {
            if (!isCancellation(std::current_exception()))
                throw;
            cancelled = std::current_exception();
            interrupted = true;
        }
        // asio starts no further await of a cancelled task until its state is reset.
        if (interrupted)
            co_await asio::this_coro::reset_cancellation_state();
    }
    if (cancelled)
        std::rethrow_exception(cancelled);
}

} // namespace bridge
