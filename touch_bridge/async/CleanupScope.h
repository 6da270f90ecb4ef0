#pragma once
// Runs the steps of a clean-up so that each one runs even when the task is cancelled in the
// middle: a step interrupted by a cancellation is left, the cancellation is remembered and the
// task's cancellation state is reset so the next step can wait again; leave() passes the last
// remembered cancellation on. Other failures of a step pass on at once.
#include <asio/awaitable.hpp>

#include <exception>

namespace bridge {

class CleanupScope {
public:
    asio::awaitable<void> finish(asio::awaitable<void> step);
    // Throws the remembered cancellation, if any.
    void leave();
    bool cancelled() const { return static_cast<bool>(cancellation_); }

private:
    std::exception_ptr cancellation_;
};

} // namespace bridge
