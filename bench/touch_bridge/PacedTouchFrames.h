#pragma once
// The touch frames the HID benchmarks feed: a finger that lands, moves and lifts, over and over,
// and the paced run of them at 120 frames a second (one every 8333 us), each frame's last byte
// stamped, with the goals that run is held to.
#include "touch_bridge/LastByteClock.h"

#include "protocol/BridgeFrameCodec.h"
#include "protocol/BridgeInputFrames.h"
#include "sim/control_peer/ScriptedBridgeInput.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace tavrin::bench {

inline constexpr int PacedFrames = 1200;
inline constexpr double PacedTargetP50Microseconds = 2000.0;
inline constexpr double PacedTargetP99Microseconds = 5000.0;

inline std::string landMoveLiftFrame(int seq)
{
    bridge::TouchBatchFrame frame;
    frame.generation = 1;
    frame.seq = static_cast<std::uint64_t>(seq);
    const int phase = seq % 10;
    const auto action = phase == 1 ? bridge::TouchAction::Down : phase == 0 ? bridge::TouchAction::Up : bridge::TouchAction::Move;
    frame.points = {{3, action, 0.1 * phase, 0.5}};
    return bridge::encodeFrame(bridge::toJson(frame));
}

// The paced frames from `start`, then a short pause before the caller ends the input.
inline void feedPacedFrames(LastByteClock& lastByte, tavrin::sim::ScriptedBridgeInput& input,
                            std::chrono::steady_clock::time_point start)
{
    const auto period = std::chrono::microseconds(8333);
    for (int seq = 1; seq <= PacedFrames; ++seq) {
        const std::string frame = landMoveLiftFrame(seq);
        std::this_thread::sleep_until(start + period * seq);
        lastByte.feed(input, frame);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace tavrin::bench
