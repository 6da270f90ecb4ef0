#pragma once
// The envelope of a media packet ("feed" video or "eat!" audio): which clock it belongs to and
// where its serialized sample buffer starts.
#include <cstdint>
#include <span>

namespace capture {

struct MediaEnvelope {
    bool isVideo = false;
    std::uint64_t clockId = 0;
    // From the "sbuf" code to the end of the sample buffer chunk; a view of the packet body.
    std::span<const std::uint8_t> sampleBuffer;
};

// Throws std::runtime_error naming what is wrong with the envelope.
MediaEnvelope parseMediaEnvelope(std::span<const std::uint8_t> body);

} // namespace capture
