#pragma once
// What the host asks of one stream; chosen by the run loop, kept by the session for its life.
#include <cstdint>

namespace capture {

struct QuickTimeSessionConfig {
    std::uint32_t displayWidth = 0;
    std::uint32_t displayHeight = 0;
    // Set: the phone keeps its own panel size and the video start message names none.
    bool nativeSize = false;
    std::uint32_t frameRate = 0;
    bool valeria = false;
    bool audio = false;
    bool hevc444 = false;
    bool stevenote = false;
};

} // namespace capture
