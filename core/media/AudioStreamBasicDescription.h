#pragma once
// CoreAudio's stream description (40 bytes on the wire), as the phone announces its audio.
#include <cstdint>
#include <span>

namespace media {

struct AudioStreamBasicDescription {
    static constexpr std::size_t kWireSize = 40;

    double sampleRate = 0.0;
    std::uint32_t formatId = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t reserved = 0;

    bool operator==(const AudioStreamBasicDescription&) const = default;
};

// Throws std::runtime_error for a short record or a rate that is not finite and positive.
AudioStreamBasicDescription parseAudioStreamBasicDescription(std::span<const std::uint8_t> bytes);

} // namespace media
