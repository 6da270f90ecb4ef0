#pragma once
// The limits of the input appliers, in one record so that a test can scale them and still run
// the real code paths.
#include <chrono>

namespace bridge {

inline constexpr double HID_OPERATION_TIMEOUT_SECONDS = 3.0;
inline constexpr double MOTION_REPORT_TIMEOUT_SECONDS = 0.35;
inline constexpr double TOUCH_KEEPALIVE_SECONDS = 1.0;
inline constexpr double INPUT_RELEASE_TIMEOUT_SECONDS = 2.0;

struct InputLimits {
    using Duration = std::chrono::steady_clock::duration;

    // A touch report that is not motion, a keyboard or button send, a keyboard's creation and
    // Indigo's opening; also the whole wait for a slow motion report.
    Duration hidOperation = seconds(HID_OPERATION_TIMEOUT_SECONDS);
    // A motion report, before the slow-write warning.
    Duration motionReport = seconds(MOTION_REPORT_TIMEOUT_SECONDS);
    // A held contact is restated once no touch report went out for this long.
    Duration touchKeepAlive = seconds(TOUCH_KEEPALIVE_SECONDS);
    // Everything held, released at the end of a session.
    Duration release = seconds(INPUT_RELEASE_TIMEOUT_SECONDS);

    InputLimits scaled(double factor) const
    {
        InputLimits copy = *this;
        for (Duration InputLimits::*limit : {&InputLimits::hidOperation, &InputLimits::motionReport,
                                             &InputLimits::touchKeepAlive, &InputLimits::release})
            copy.*limit = std::chrono::duration_cast<Duration>(this->*limit * factor);
        return copy;
    }

private:
    static Duration seconds(double value)
    {
        return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
    }
};

} // namespace bridge
