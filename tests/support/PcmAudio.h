#pragma once
// Audio records shared by the audio tests and benchmarks: the phone's usual PCM description,
// and an output that never opens (so a renderer's ring is left to the test alone).
#include "media/AudioStreamBasicDescription.h"
#include "platform/audio_output.h"

#include <memory>
#include <stdexcept>

namespace tavrin::test {

// Interleaved signed 16-bit little-endian PCM, as the phone announces it.
inline media::AudioStreamBasicDescription pcmFormat(double rate = 48000.0, std::uint32_t channels = 2)
{
    media::AudioStreamBasicDescription format;
    format.sampleRate = rate;
    format.formatId = 0x6C70636D;
    format.formatFlags = 0x0C;
    format.bytesPerFrame = 2 * channels;
    format.channelsPerFrame = channels;
    format.bitsPerChannel = 16;
    return format;
}

class UnreachableAudioOutput final : public platform::audio::AudioOutput {
public:
    std::unique_ptr<platform::audio::RenderStream> openDefaultRenderStream(const platform::audio::PcmFormat&,
                                                                           platform::WakeEvent&) override
    {
        throw std::runtime_error("get default render endpoint failed: no output in this test");
    }
};

} // namespace tavrin::test
