#include "serve/PasteTasks.h"

#include "async/CancelAndSettle.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>

#include <algorithm>

namespace bridge {

PasteTasks::PasteTasks(const asio::any_io_executor& executor) : executor_(executor), changed_(executor) {}

void PasteTasks::spawn(asio::awaitable<void> task, bool keyboard, std::optional<std::string> requestId)
{
    auto entry = tasks_.emplace(tasks_.end());
    entry->keyboard = keyboard;
    entry->listed = requestId.has_value();
    entry->requestId = std::move(requestId);
    // Failures are the task's own to report; nothing of them reaches the loop.
    asio::co_spawn(executor_, std::move(task),
                   asio::bind_cancellation_slot(entry->cancel.slot(), [this, entry](std::exception_ptr) {
                       tasks_.erase(entry);
                       changed_.set();
                   }));
}

bool PasteTasks::pending(const std::string& requestId) const
{
    return std::any_of(tasks_.begin(), tasks_.end(),
                       [&](const Task& task) { return task.listed && task.requestId == requestId; });
}

void PasteTasks::release(const std::string& requestId)
{
    for (Task& task : tasks_)
        if (task.requestId == requestId)
            task.listed = false;
}

std::size_t PasteTasks::automationRequests() const
{
    return static_cast<std::size_t>(
        std::count_if(tasks_.begin(), tasks_.end(), [](const Task& task) { return task.listed; }));
}

asio::awaitable<void> PasteTasks::cancelRequest(const std::string& requestId)
{
    co_await cancelWhere([&](const Task& task) { return task.requestId == requestId; });
}

asio::awaitable<void> PasteTasks::cancelKeyboardTasks()
{
    co_await cancelWhere([](const Task& task) { return task.keyboard; });
}

asio::awaitable<void> PasteTasks::cancelAll()
{
    co_await cancelWhere([](const Task&) { return true; });
}

asio::awaitable<void> PasteTasks::cancelWhere(const std::function<bool(const Task&)>& which)
{
    return cancelAndSettle(
        [this, which] {
            for (Task& task : tasks_)
                if (which(task) && !task.cancelled) {
                    task.cancelled = true;
                    task.cancel.emit(asio::cancellation_type::terminal);
                }
        },
        changed_,
        [this, which] {
            return std::none_of(tasks_.begin(), tasks_.end(),
                                [&](const Task& task) { return task.cancelled && which(task); });
        });
}

} // namespace bridge
