#pragma once
#include "media/DecodedFrame.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::test {

// The visible pixels of a frame packed as ffmpeg's rawvideo nv12 / p010le writes them.
std::vector<uint8_t> packedVisiblePixels(const media::DecodedFrame& frame);
// The first differing byte, described, or empty when equal.
std::string firstDifference(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected);

} // namespace tavrin::test
