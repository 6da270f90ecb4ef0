#pragma once
// A CoreMedia format description as the phone serializes it: audio ("soun") with its stream
// description, or video ("vide") with size, codec and the decoder configuration found in its
// extensions.
#include "media/AudioStreamBasicDescription.h"
#include "media/ColorDescription.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace media {

enum class VideoCodec : std::uint32_t {
    Unknown = 0,
    H264 = 1,
    Hevc = 2,
};

struct FormatDescription {
    std::uint32_t mediaType = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t codecType = 0;
    std::optional<AudioStreamBasicDescription> audioDescription;
    std::vector<std::uint8_t> extensions;
    std::vector<std::uint8_t> decoderConfigurationRecord;
    std::vector<std::vector<std::uint8_t>> videoParameterSets;
    std::vector<std::vector<std::uint8_t>> sequenceParameterSets;
    std::vector<std::vector<std::uint8_t>> pictureParameterSets;
    std::uint8_t nalLengthSize = 4;
    std::uint8_t chromaFormat = 1; // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
    std::uint8_t lumaBitDepth = 8;
    std::uint8_t chromaBitDepth = 8;
    ColorDescription color;

    bool isVideo() const;
    VideoCodec codec() const;

    bool operator==(const FormatDescription&) const = default;
};

// Throws std::runtime_error naming the first inconsistency.
FormatDescription parseFormatDescription(std::span<const std::uint8_t> bytes);

} // namespace media
