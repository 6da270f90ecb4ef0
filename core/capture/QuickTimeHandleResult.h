#pragma once
// What handling one received packet produced: replies to write in order, at most one media
// sample, a note and the stream state after the packet.
#include "media/SampleBuffer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace capture {

enum class QuickTimeStreamState : std::uint32_t {
    StreamInitial = 0,
    PingReceived = 1,
    HostDescribed = 2,
    VideoFlowing = 3,
    HostStopping = 4,
    StreamEnded = 5,
    StreamFailed = 6,
};

struct QuickTimeHandleResult {
    std::vector<std::vector<std::uint8_t>> replies;
    std::optional<media::SampleBuffer> videoSample;
    std::optional<media::SampleBuffer> audioSample;
    // An unsupported request, or the failure text when the state is StreamFailed.
    std::string note;
    QuickTimeStreamState streamState = QuickTimeStreamState::StreamInitial;
};

} // namespace capture
