#pragma once
// A phone that plays protected content keeps streaming, but sends black pictures. The detector
// raises its flag only after a long run of blank frames that follows normal ones, so a dark
// scene or the first black frames of a stream do not count.
#include "media/DecodedFrame.h"

#include <cstdint>
#include <optional>

namespace capture {

// Sparse sampling (every 16th row and column) of luma and chroma: dark and colourless.
bool isBlankVideoFrame(const media::DecodedFrame& frame);

class ProtectedVideoDetector {
public:
    // `now`: steady-clock nanoseconds. A frame without CPU bytes leaves the state as it is.
    void observe(const media::DecodedFrame& frame, std::uint64_t now);
    bool isProtected() const { return protected_; }

private:
    std::uint32_t normalCount_ = 0;
    std::uint32_t blankRunCount_ = 0;
    std::optional<std::uint64_t> blankRunStart_;
    std::uint32_t clearCount_ = 0;
    bool protected_ = false;
};

} // namespace capture
