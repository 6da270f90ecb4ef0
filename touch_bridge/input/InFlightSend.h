#pragma once
// One send running as its own task, so that its caller can stop waiting for it without
// cancelling it: a slow motion report is waited for again rather than sent a second time.
#include "async/AsyncEvent.h"

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>

#include <chrono>
#include <exception>
#include <memory>

namespace bridge {

class InFlightSend {
public:
    InFlightSend(const asio::any_io_executor& executor, asio::awaitable<void> send);
    InFlightSend(const InFlightSend&) = delete;
    InFlightSend& operator=(const InFlightSend&) = delete;

    // True when the send ended within `limit`; the send goes on either way.
    asio::awaitable<bool> waitFor(std::chrono::steady_clock::duration limit);
    // Passes the send's failure on; call once it ended.
    void rethrowFailure() const;
    // Cancels a send still in flight and waits until it has ended, also when the waiting task
    // is cancelled meanwhile (that cancellation passes on afterwards).
    asio::awaitable<void> cancelAndJoin();

private:
    struct State {
        explicit State(const asio::any_io_executor& executor) : done(executor) {}
        AsyncEvent done;
        std::exception_ptr failure;
        asio::cancellation_signal cancel;
    };
    std::shared_ptr<State> state_;
};

} // namespace bridge
