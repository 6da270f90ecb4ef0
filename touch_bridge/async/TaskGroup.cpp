#include "async/TaskGroup.h"

#include "async/Cancellation.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>

namespace bridge {

TaskGroup::TaskGroup(const asio::any_io_executor& executor) : executor_(executor), idle_(executor)
{
    idle_.set();
}

void TaskGroup::spawn(asio::awaitable<void> task)
{
    auto entry = tasks_.emplace(tasks_.end());
    ++running_;
    idle_.clear();
    asio::co_spawn(executor_, std::move(task),
                   asio::bind_cancellation_slot(entry->cancel.slot(), [this, entry](std::exception_ptr failure) {
                       if (failure && !firstFailure_ && !isCancellation(failure))
                           firstFailure_ = failure;
                       tasks_.erase(entry);
                       if (--running_ == 0)
                           idle_.set();
                   }));
}

asio::awaitable<void> TaskGroup::close()
{
    for (Task& task : tasks_)
        task.cancel.emit(asio::cancellation_type::terminal);
    std::exception_ptr cancelled;
    while (running_ != 0) {
        bool interrupted = false;
        try {
            co_await idle_.wait();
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
