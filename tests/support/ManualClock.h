#pragma once
// A clock that moves only when told to (or when code under test sleeps on it), so tests can
// step through long limits instantly.
#include "platform/clock.h"

#include <atomic>
#include <mutex>

namespace tavrin::test {

class ManualClock final : public platform::Clock {
public:
    MonotonicTime monotonicNow() const override;
    WallTime wallNow() const override;
    // Sleeping advances the clock by the requested time and returns at once.
    void sleepFor(std::chrono::nanoseconds duration) override;

    void advance(std::chrono::nanoseconds duration);

private:
    mutable std::mutex lock_;
    MonotonicTime monotonic_{std::chrono::hours(1)};
    WallTime wall_{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}};
};

} // namespace tavrin::test
