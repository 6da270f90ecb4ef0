#pragma once
// The host's self-descriptions sent when the phone opens its audio clock: "hpd1" says what the
// host can display and decode, "hpa1" the one audio format it accepts (48 kHz stereo s16 PCM).
#include "capture/QuickTimeSessionConfig.h"

#include <cstdint>
#include <vector>

namespace capture {

// A CoreAudio ranged stream description of 56 bytes: the format, then its min and max rate.
std::vector<std::uint8_t> buildHostAudioFormat();

std::vector<std::uint8_t> buildVideoStartMessage(const QuickTimeSessionConfig& config);
std::vector<std::uint8_t> buildAudioStartMessage(std::uint64_t deviceAudioClock);

} // namespace capture
