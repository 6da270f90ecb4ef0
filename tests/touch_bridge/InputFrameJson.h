#pragma once
// Input frames as the GUI writes them, for tests that feed a bridge session: one finger at a
// quarter of the width and half the height, and keyboard states.
#include "protocol/BridgeInputFrames.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace tavrin::test {

inline nlohmann::json touchFrame(std::uint64_t seq, bridge::TouchAction action)
{
    bridge::TouchBatchFrame frame;
    frame.seq = seq;
    frame.points = {{7, action, 0.25, 0.5}};
    return bridge::toJson(frame);
}

inline nlohmann::json keyboardFrame(std::uint64_t seq, std::vector<std::uint8_t> usages)
{
    bridge::KeyboardBatchFrame frame;
    frame.seq = seq;
    frame.usages = std::move(usages);
    return bridge::toJson(frame);
}

} // namespace tavrin::test
