#pragma once
// Time sources. Waits, debounces and deadlines use the monotonic clock; wall-clock time is only
// for what is shown or stored. Components take a Clock so tests can step through long limits.
#include <chrono>
#include <cstdint>

namespace platform {

class Clock {
public:
    using MonotonicTime = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual MonotonicTime monotonicNow() const = 0;
    virtual WallTime wallNow() const = 0;
    virtual void sleepFor(std::chrono::nanoseconds duration) = 0;
};

// The real clocks of the machine; one shared instance.
Clock& systemClock();

// CLOCK_BOOTTIME in milliseconds: the form of a deadline passed between processes.
std::int64_t bootTimeMilliseconds();

} // namespace platform
