#include "support/ManualClock.h"

namespace tavrin::test {

platform::Clock::MonotonicTime ManualClock::monotonicNow() const
{
    std::lock_guard guard(lock_);
    return monotonic_;
}

platform::Clock::WallTime ManualClock::wallNow() const
{
    std::lock_guard guard(lock_);
    return wall_;
}

void ManualClock::sleepFor(std::chrono::nanoseconds duration)
{
    advance(duration);
}

void ManualClock::advance(std::chrono::nanoseconds duration)
{
    std::lock_guard guard(lock_);
    monotonic_ += duration;
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
}

} // namespace tavrin::test
