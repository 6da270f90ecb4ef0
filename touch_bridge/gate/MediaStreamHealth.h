#pragma once
// The health of the one media stream that authorises Universal HID input. Its packets are
// drained for ever; the check fails once the receiver failed or ended, before the first packet,
// and once the newest packet is as old as the silence limit, so input stops within one send of
// a stream that went quiet.
#include "async/AsyncEvent.h"
#include "gate/HidGateLimits.h"

#include "platform/clock.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace bridge {

// The local end of the phone's video stream.
class MediaReceiver {
public:
    virtual ~MediaReceiver() = default;
    // The next packet; empty when the receiver has no more data.
    virtual asio::awaitable<std::vector<std::uint8_t>> readPacket() = 0;
};

class MediaStreamHealth {
public:
    MediaStreamHealth(const asio::any_io_executor& executor, platform::Clock& clock, HidGateLimits limits = {});

    // Throws the media-authentication failure (DeviceFailureKind::MediaStreamLost).
    void check() const;
    // Up to the first-packet limit for the first packet, then the check.
    asio::awaitable<void> waitForStart();
    // The reader task: packets until a failure or cancellation.
    asio::awaitable<void> _drain_media(MediaReceiver& receiver);

    AsyncEvent packet_available;
    std::optional<platform::Clock::MonotonicTime> last_packet_at;
    std::exception_ptr error;
    bool readerEnded = false;

private:
    platform::Clock& clock_;
    HidGateLimits limits_;
};

} // namespace bridge
