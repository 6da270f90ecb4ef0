#pragma once
// The limits of the media-gated HID start, its readiness and the HID health watch, in one
// record so that a test can scale them and still run the real code paths.
// HID_CLEANUP_TIMEOUT_SECONDS is the session's, shared with its other clean-up steps.
#include "session/TouchSessionLimits.h"

#include <chrono>

namespace bridge {

inline constexpr double MEDIA_AUTH_START_TIMEOUT_SECONDS = 10.0;
inline constexpr double MEDIA_AUTH_SILENCE_TIMEOUT_SECONDS = 30.0;
inline constexpr double HID_HEALTH_INTERVAL_SECONDS = 0.5;

struct HidGateLimits {
    using Duration = std::chrono::steady_clock::duration;

    // The stream's first packet, and the longest silence after it.
    Duration mediaFirstPacket = seconds(MEDIA_AUTH_START_TIMEOUT_SECONDS);
    Duration mediaSilence = seconds(MEDIA_AUTH_SILENCE_TIMEOUT_SECONDS);
    // Opening a CoreDevice service, listing surfaces, starting the stream.
    Duration serviceOpen = seconds(8.0);
    Duration listSurfaces = seconds(8.0);
    Duration streamStart = seconds(10.0);
    // After the stream start, before the receiver is drained.
    Duration settlePause = seconds(0.3);
    // An HID operation and one half of the PING fence; a close inside the media-gated scope.
    Duration hidOperation = seconds(3.0);
    // One step of a clean-up through the bounded close.
    Duration cleanupStep = seconds(HID_CLEANUP_TIMEOUT_SECONDS);
    // Between two health checks of the HID connection.
    Duration healthInterval = seconds(HID_HEALTH_INTERVAL_SECONDS);
    // Between the HID start's tries while Universal HID is still registering.
    Duration hidRetryPause = seconds(1.0);

    HidGateLimits scaled(double factor) const
    {
        HidGateLimits copy = *this;
        for (Duration HidGateLimits::*limit :
             {&HidGateLimits::mediaFirstPacket, &HidGateLimits::mediaSilence, &HidGateLimits::serviceOpen,
              &HidGateLimits::listSurfaces, &HidGateLimits::streamStart, &HidGateLimits::settlePause,
              &HidGateLimits::hidOperation, &HidGateLimits::cleanupStep, &HidGateLimits::healthInterval,
              &HidGateLimits::hidRetryPause})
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
