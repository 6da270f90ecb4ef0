#pragma once
// Real video sample buffers as the simulated phone sends them, taken through the host's stream
// code, for feeding the video worker directly.
#include "media/SampleBuffer.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tavrin::test {

// The first `frames` video samples of the fixture's stream; the first carries the format.
const std::vector<media::SampleBuffer>& phoneVideoSamples(const std::string& fixture, std::size_t frames);

} // namespace tavrin::test
