#pragma once
// A lock for tasks on the event loop: a task that waits for it can be cancelled while it waits.
#include "async/AsyncEvent.h"

namespace bridge {

class AsyncLock {
public:
    class Guard {
    public:
        explicit Guard(AsyncLock* lock) : lock_(lock) {}
        Guard(Guard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
        Guard& operator=(Guard&&) = delete;
        ~Guard()
        {
            if (lock_ != nullptr)
                lock_->unlock();
        }

    private:
        AsyncLock* lock_ = nullptr;
    };

    explicit AsyncLock(const asio::any_io_executor& executor) : released_(executor) {}

    asio::awaitable<Guard> lock();
    bool isLocked() const { return locked_; }

private:
    void unlock();

    AsyncEvent released_;
    bool locked_ = false;
};

} // namespace bridge
