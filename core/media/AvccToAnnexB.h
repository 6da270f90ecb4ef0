#pragma once
// Length-prefixed NAL units (as in a sample buffer) to start-code form (as a byte-stream
// decoder reads them).
#include <cstdint>
#include <span>
#include <vector>

namespace media {

// Throws std::invalid_argument for a length size outside 1..4 and std::runtime_error for a
// truncated or empty NAL unit.
std::vector<std::uint8_t> avccToAnnexB(std::span<const std::uint8_t> sample, unsigned nalLengthSize);

} // namespace media
