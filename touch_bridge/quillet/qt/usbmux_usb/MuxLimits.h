#pragma once
// The waits and bounds of the usbmux session in one record, so that tests can shrink the waits
// (scaled) and the inbox and still run the real code paths.
#include <chrono>
#include <cstddef>

namespace quillet {

struct MuxLimits {
    using Duration = std::chrono::steady_clock::duration;

    Duration handshake = std::chrono::seconds(5);
    Duration connect = std::chrono::seconds(10);
    Duration resumeProbe = std::chrono::milliseconds(750);
    Duration sendWindow = std::chrono::seconds(30);
    std::chrono::milliseconds usbReadTimeout{200};
    std::chrono::milliseconds usbWriteTimeout{2000};
    // What the host holds of one connection's unread data: the full window is advertised while the
    // inbox holds less than inboxFullWindowBelow, then only what is left of inboxLimit.
    std::size_t inboxFullWindowBelow = 917504;
    std::size_t inboxLimit = 1048576;

    MuxLimits scaled(double factor) const
    {
        MuxLimits copy = *this;
        const auto scale = [factor](Duration limit) { return std::chrono::duration_cast<Duration>(limit * factor); };
        copy.handshake = scale(handshake);
        copy.connect = scale(connect);
        copy.resumeProbe = scale(resumeProbe);
        copy.sendWindow = scale(sendWindow);
        return copy;
    }
};

} // namespace quillet
