#pragma once
// A monotonic clock that runs faster than real time, so a capture's long limits (8 s for the
// PING, 12 s for the first frame, 10 s of media silence) pass in a fraction of the time while
// the real transfers, threads and time-outs keep running.
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace tavrin::test {

class ScaledClock final : public platform::Clock {
public:
    explicit ScaledClock(double factor) : factor_(factor), origin_(std::chrono::steady_clock::now()) {}

    MonotonicTime monotonicNow() const override
    {
        const auto real = std::chrono::steady_clock::now() - origin_;
        return origin_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(real * factor_);
    }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    void sleepFor(std::chrono::nanoseconds duration) override
    {
        std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::nanoseconds>(duration / factor_));
    }

private:
    double factor_;
    std::chrono::steady_clock::time_point origin_;
};

} // namespace tavrin::test
