#pragma once
// Cancels a set of tasks and waits until they have ended, also when the waiting task is itself
// cancelled meanwhile or already was: that cancellation is held back and passes on once they
// have ended, so an owner never goes on while a task it cancelled still runs. `cancel` runs when the returned
// task starts; `changed` is set whenever a task ends and is cleared before each wait, so a
// wake-up only counts once `settled()` holds. An owner returns this task rather than awaiting it
// in a coroutine of its own: asio ends a cancelled task's await before the awaited one starts,
// which would skip the wait.
#include "async/AsyncEvent.h"

#include <asio/awaitable.hpp>

#include <functional>

namespace bridge {

asio::awaitable<void> cancelAndSettle(std::function<void()> cancel, AsyncEvent& changed,
                                      std::function<bool()> settled);

} // namespace bridge
