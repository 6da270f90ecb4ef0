#pragma once
// The input loop's background text tasks: every paste, read and automation request, the subset
// that types on the keyboard, and the automation requests by id. A finished task leaves every
// set by itself. Cancelling waits until the cancelled tasks have ended, also when the waiting
// task is cancelled meanwhile (that cancellation passes on afterwards).
#include "async/AsyncEvent.h"

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <string>

namespace bridge {

class PasteTasks {
public:
    explicit PasteTasks(const asio::any_io_executor& executor);
    PasteTasks(const PasteTasks&) = delete;
    PasteTasks& operator=(const PasteTasks&) = delete;

    // `requestId` names an automation request; `keyboard` marks a task that types.
    void spawn(asio::awaitable<void> task, bool keyboard, std::optional<std::string> requestId);

    // An automation request is pending from its acceptance until release(), which its task
    // calls just before it answers.
    bool pending(const std::string& requestId) const;
    void release(const std::string& requestId);
    std::size_t automationRequests() const;
    std::size_t running() const { return tasks_.size(); }

    asio::awaitable<void> cancelRequest(const std::string& requestId);
    asio::awaitable<void> cancelKeyboardTasks();
    asio::awaitable<void> cancelAll();

private:
    struct Task {
        asio::cancellation_signal cancel;
        bool keyboard = false;
        std::optional<std::string> requestId;
        bool listed = false;
        bool cancelled = false;
    };

    asio::awaitable<void> cancelWhere(const std::function<bool(const Task&)>& which);

    asio::any_io_executor executor_;
    std::list<Task> tasks_;
    AsyncEvent changed_;
};

} // namespace bridge
