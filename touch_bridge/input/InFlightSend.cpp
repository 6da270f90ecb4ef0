#include "input/InFlightSend.h"

#include "BridgeErrors.h"
#include "async/CancelAndSettle.h"
#include "async/Race.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>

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
    return cancelAndSettle(
        [state = state_] {
            if (!state->done.isSet())
                state->cancel.emit(asio::cancellation_type::terminal);
        },
        state_->done, [state = state_] { return state->done.isSet(); });
}

} // namespace bridge
