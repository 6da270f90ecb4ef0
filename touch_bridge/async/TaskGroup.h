#pragma once
// Background tasks that belong to one owner. close() cancels every task still running and waits
// until all have ended, also when the closing task is itself cancelled meanwhile (that
// cancellation passes on once the group is empty). The owner must close the group before it
// goes away.
#include "async/AsyncEvent.h"

#include <asio/cancellation_signal.hpp>

#include <cstddef>
#include <exception>
#include <list>

namespace bridge {

class TaskGroup {
public:
    explicit TaskGroup(const asio::any_io_executor& executor);
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    void spawn(asio::awaitable<void> task);
    asio::awaitable<void> close();
    std::size_t running() const { return running_; }
    // The first failure of a task that was not a cancellation.
    std::exception_ptr firstFailure() const { return firstFailure_; }

private:
    struct Task {
        asio::cancellation_signal cancel;
        bool done = false;
    };

    asio::any_io_executor executor_;
    std::list<Task> tasks_;
    AsyncEvent idle_;
    std::size_t running_ = 0;
    std::exception_ptr firstFailure_;
};

} // namespace bridge
