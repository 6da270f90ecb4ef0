#pragma once
// Where a wireless sender's sound is played. The hub makes one per sender and audio format, and
// only while a session is attached; tests hand the hub a recording renderer instead.
#include "media/AudioStreamBasicDescription.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace capture {

class WirelessAudioRenderer {
public:
    virtual ~WirelessAudioRenderer() = default;
    virtual void enqueue(std::span<const std::uint8_t> pcm) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setVolume(float volume) = 0;
};

// Construction throws when the format cannot be played.
using WirelessAudioRendererFactory = std::function<std::unique_ptr<WirelessAudioRenderer>(
    const media::AudioStreamBasicDescription& format, bool enabled, float volume)>;

// The core's audio renderer with the wireless latency profile.
WirelessAudioRendererFactory systemAudioRendererFactory();

} // namespace capture
