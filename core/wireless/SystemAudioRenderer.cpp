#include "wireless/WirelessAudioRenderer.h"

#include "media/WasapiRenderer.h"

namespace capture {
namespace {

// The core's own renderer, tuned for a sender whose packets arrive over the network.
class SystemWirelessAudioRenderer final : public WirelessAudioRenderer {
public:
    SystemWirelessAudioRenderer(const media::AudioStreamBasicDescription& format, bool enabled, float volume)
        : renderer_(format, enabled, volume, static_cast<std::uint32_t>(media::WasapiLatencyProfile::Wireless))
    {
    }

    void enqueue(std::span<const std::uint8_t> pcm) override { renderer_.enqueue(pcm); }
    void setEnabled(bool enabled) override { renderer_.setEnabled(enabled); }
    void setVolume(float volume) override { renderer_.setVolume(volume); }

private:
    media::WasapiRenderer renderer_;
};

} // namespace

WirelessAudioRendererFactory systemAudioRendererFactory()
{
    return [](const media::AudioStreamBasicDescription& format, bool enabled,
              float volume) -> std::unique_ptr<WirelessAudioRenderer> {
        return std::make_unique<SystemWirelessAudioRenderer>(format, enabled, volume);
    };
}

} // namespace capture
