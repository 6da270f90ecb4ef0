#pragma once
#include "media/FormatDescription.h"

#include <cstdint>
#include <span>
#include <vector>

namespace media {

// The format's parameter sets (VPS, then SPS, then PPS) each behind a 00 00 00 01 start code,
// as a byte-stream decoder wants them in front of the first picture. Empty without sets.
std::vector<uint8_t> buildSequenceHeader(const FormatDescription& format);

// True when the length-prefixed sample holds a random-access picture: an IDR for H.264, NAL
// unit types 16..21 for HEVC. Any malformed length makes it false.
bool sampleContainsKeyframe(const FormatDescription& format, std::span<const uint8_t> sample);

} // namespace media
