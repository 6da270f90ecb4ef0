#pragma once
// The limits and pauses of the pasteboard operations and the paste sequence, in one record so
// that a test can scale them and still run the real code paths.
#include <chrono>

namespace bridge {

struct PasteboardLimits {
    using Duration = std::chrono::steady_clock::duration;

    // One read, one write (connection included) and one endpoint refresh.
    Duration operation = seconds(8.0);
    // A writer's wait for the pasteboard lock.
    Duration writerLock = seconds(20.0);
    // The watch's pause while reads work; each failure in a row doubles it, up to the cap.
    Duration pollInterval = seconds(0.8);
    Duration pollCap = seconds(8.0);
    // Before the second write of a paste.
    Duration pasteRetryPause = seconds(0.15);
    // The Command+V sequence: before Command, Command alone, Command with V, Command again.
    Duration pasteLead = seconds(0.15);
    Duration commandHold = seconds(0.06);
    Duration vHold = seconds(0.08);
    Duration releaseHold = seconds(0.06);

    PasteboardLimits scaled(double factor) const
    {
        PasteboardLimits copy = *this;
        for (Duration PasteboardLimits::*limit :
             {&PasteboardLimits::operation, &PasteboardLimits::writerLock, &PasteboardLimits::pollInterval,
              &PasteboardLimits::pollCap, &PasteboardLimits::pasteRetryPause, &PasteboardLimits::pasteLead,
              &PasteboardLimits::commandHold, &PasteboardLimits::vHold, &PasteboardLimits::releaseHold})
            copy.*limit = std::chrono::duration_cast<Duration>(this->*limit * factor);
        return copy;
    }

    // The watch's pause after `failures` failed reads in a row: 0.8, 1.6, 3.2, 6.4, then 8 s.
    Duration pollPause(int failures) const
    {
        const int doublings = failures < 4 ? failures : 4;
        const Duration pause = pollInterval * (1 << doublings);
        return pause < pollCap ? pause : pollCap;
    }

private:
    static Duration seconds(double value)
    {
        return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
    }
};

} // namespace bridge
