#include "sim/phone_usb/SimTimer.h"

namespace tavrin::sim {

SimTimer::SimTimer() : thread_([this](std::stop_token stop) { run(stop); }) {}

SimTimer::~SimTimer()
{
    thread_.request_stop();
    wake_.notify_all();
}

void SimTimer::schedule(std::chrono::steady_clock::duration delay, std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    wake_.notify_all();
}

void SimTimer::run(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (tasks_.empty()) {
            wake_.wait(lock, stop, [this] { return !tasks_.empty(); });
            continue;
        }
        const auto due = tasks_.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            wake_.wait_until(lock, stop, due, [this, due] { return !tasks_.empty() && tasks_.begin()->first < due; });
            continue;
        }
        auto task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
        lock.unlock();
        task();
        lock.lock();
    }
}

} // namespace tavrin::sim
