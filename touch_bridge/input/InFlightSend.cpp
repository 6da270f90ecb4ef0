#include "input/InFlightSend.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "async/Race.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/this_coro.hpp>

#include <system_error>

namespace bridge {

InFlightSend::InFlightSend(const asio::any_io_executor& executor, asio::awaitable<void> send)
    : state_(std::make_shared<State>(executor))
{
    asio::co_spawn(executor, std::move(send),
                   asio::bind_cancellation_slot(state_->cancel.slot(), [state = state_](std::exception_ptr failure) {
                       state->failure = failure;
                       state->done.set();
                   }));
}

asio::awaitable<bool> InFlightSend::waitFor(std::chrono::steady_clock::duration limit)
{
    if (state_->done.isSet())
        co_return true;
    try {
        co_await with_timeout(state_->done.wait(), limit);
    } catch (const TimeoutError&) {
        co_return false;
    }
    co_return true;
}

void InFlightSend::rethrowFailure() const
{
    if (state_->failure)
        std::rethrow_exception(state_->failure);
}

asio::awaitable<void> InFlightSend::cancelAndJoin()
{
    if (!state_->done.isSet())
        state_->cancel.emit(asio::cancellation_type::terminal);
    std::exception_ptr cancelled;
    {
        const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) {
            cancelled = std::make_exception_ptr(std::system_error(asio::error::operation_aborted));
            co_await asio::this_coro::reset_cancellation_state();
        }
    }
    while (!state_->done.isSet()) {
        bool interrupted = false;
        try {
            co_await state_->done.wait();
        } catch (...) {
            if (!isCancellation(std::current_exception()))
                throw;
            cancelled = std::current_exception();
            interrupted = true;
        }
        if (interrupted)
            co_await asio::this_coro::reset_cancellation_state();
    }
    if (cancelled)
        std::rethrow_exception(cancelled);
}

} // namespace bridge
