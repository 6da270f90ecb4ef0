#pragma once
// Runs the steps of a clean-up so that each one runs even when the task is cancelled in the
// middle: a step interrupted by a cancellation is left, the cancellation is remembered and the
// task's cancellation state is reset so the next step can wait again; leave() passes the last
// remembered cancellation on. Other failures of a step pass on at once.
//
// asio refuses to start any await of a task whose cancellation state is cancelled, finish()
// included. A task that enters its clean-up after catching a cancellation therefore resets its
// state first and tells the scope:
//     const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
//     if (state.cancelled() != asio::cancellation_type::none) {
//         scope.noteCancellation();
//         co_await asio::this_coro::reset_cancellation_state();
//     }
#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include <exception>

// The opening above as one statement. A macro, because the awaits must be the clean-up's own:
// a helper coroutine of a cancelled task would not even start.
#define BRIDGE_BEGIN_CLEANUP(scope)                                                                   \
    do {                                                                                              \
        const asio::cancellation_state cleanupEntryState = co_await asio::this_coro::cancellation_state; \
        if (cleanupEntryState.cancelled() != asio::cancellation_type::none) {                         \
            (scope).noteCancellation();                                                               \
            co_await asio::this_coro::reset_cancellation_state();                                     \
        }                                                                                             \
    } while (false)

namespace bridge {

class CleanupScope {
public:
    asio::awaitable<void> finish(asio::awaitable<void> step);
    // Throws the remembered cancellation, if any.
    void leave();
    // Remembers a cancellation that came before the scope's first step.
    void noteCancellation();
    bool cancelled() const { return static_cast<bool>(cancellation_); }

private:
    asio::awaitable<void> rememberCancellation();

    std::exception_ptr cancellation_;
};

} // namespace bridge
