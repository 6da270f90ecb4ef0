#include "async/AsyncEvent.h"

#include "async/Cancellation.h"

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace bridge {

AsyncEvent::AsyncEvent(const asio::any_io_executor& executor)
    : timer_(executor, asio::steady_timer::time_point::max())
{
}

void AsyncEvent::set()
{
    set_ = true;
    timer_.cancel();
}

asio::awaitable<void> AsyncEvent::wait()
{
    while (!set_) {
        std::error_code ignored;
        co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        if (set_)
            break;
        // Woken without the flag: either a set and clear came in between, or this task was
        // cancelled.
        const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none)
            throwCancelled();
    }
}

} // namespace bridge
