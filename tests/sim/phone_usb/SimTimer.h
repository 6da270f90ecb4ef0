#pragma once
// One thread that runs scheduled device-side work (re-enumeration after a delay, held-back
// reads) so that the phone behaves on its own time, as a real one does.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace tavrin::sim {

class SimTimer {
public:
    SimTimer();
    ~SimTimer();
    SimTimer(const SimTimer&) = delete;
    SimTimer& operator=(const SimTimer&) = delete;

    void schedule(std::chrono::steady_clock::duration delay, std::function<void()> task);

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks_;
    std::jthread thread_;
};

} // namespace tavrin::sim
