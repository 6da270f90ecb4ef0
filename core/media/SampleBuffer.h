#pragma once
// One serialized CoreMedia sample buffer from the phone: a video frame or an audio buffer with
// its timing, sizes, optional format description and orientation attachment.
#include "media/CMTime.h"
#include "media/FormatDescription.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace media {

struct SampleTiming {
    CMTime duration;
    CMTime presentationTimeStamp;
    CMTime decodeTimeStamp;

    bool operator==(const SampleTiming&) const = default;
};

struct SampleBuffer {
    std::optional<CMTime> presentationTime;
    std::optional<FormatDescription> formatDescription;
    std::uint32_t sampleCount = 0;
    std::vector<SampleTiming> timings;
    std::vector<std::uint8_t> sampleData;
    std::vector<std::uint32_t> sampleSizes;
    // The phone's orientation attachment, 0..7.
    std::optional<std::uint32_t> orientation;
};

// The view starts at the "sbuf" code. Throws std::runtime_error naming the first inconsistency;
// the sample data is the only thing copied.
SampleBuffer parseSampleBuffer(std::span<const std::uint8_t> bytes);

} // namespace media
