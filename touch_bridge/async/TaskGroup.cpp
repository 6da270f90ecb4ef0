#include "async/TaskGroup.h"

#include "async/CancelAndSettle.h"
#include "async/Cancellation.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>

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
    // idle_ is clear whenever a task runs, so the clearing before each wait changes nothing.
    return cancelAndSettle(
        [this] {
            for (Task& task : tasks_)
                task.cancel.emit(asio::cancellation_type::terminal);
        },
        idle_, [this] { return running_ == 0; });
}

} // namespace bridge
