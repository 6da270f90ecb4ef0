#pragma once
// Every limit of the bridge in one record, so that a test can shrink the waits (scaled) or the
// queue bounds and still run the real code paths.
#include <chrono>
#include <cstddef>

namespace bridge {

struct BridgeLimits {
    using Duration = std::chrono::steady_clock::duration;

    // Input queue: frames read ahead of the session, and their body bytes.
    std::size_t maxQueuedFrames = 1024;
    std::size_t maxQueuedBodyBytes = 8388608;

    // The whole AirPlay peer resolution.
    Duration peerResolution = std::chrono::seconds(20);
    // One text or pasteboard request.
    Duration clipboardRequest = std::chrono::seconds(30);

    // Every time limit multiplied by `factor`.
    BridgeLimits scaled(double factor) const
    {
        BridgeLimits copy = *this;
        const auto scale = [factor](Duration limit) {
            return std::chrono::duration_cast<Duration>(limit * factor);
        };
        copy.peerResolution = scale(peerResolution);
        copy.clipboardRequest = scale(clipboardRequest);
        return copy;
    }
};

} // namespace bridge
