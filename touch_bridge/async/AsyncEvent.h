#pragma once
// A flag that tasks on the event loop wait for. Setting it wakes every waiter; a wait honours
// the waiting task's cancellation. Loop thread only.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

namespace bridge {

class AsyncEvent {
public:
    explicit AsyncEvent(const asio::any_io_executor& executor);

    void set();
    void clear() { set_ = false; }
    bool isSet() const { return set_; }
    asio::awaitable<void> wait();

private:
    asio::steady_timer timer_;
    bool set_ = false;
};

} // namespace bridge
