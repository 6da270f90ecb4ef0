#include "async/AsyncLock.h"

namespace bridge {

asio::awaitable<AsyncLock::Guard> AsyncLock::lock()
{
    while (locked_) {
        released_.clear();
        co_await released_.wait();
    }
    locked_ = true;
    co_return Guard(this);
}

void AsyncLock::unlock()
{
    locked_ = false;
    released_.set();
}

} // namespace bridge
