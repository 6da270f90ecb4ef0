#include "wireless/WirelessAudioRenderer.h"

#include <stdexcept>

namespace capture {

// The core's sound output is not part of this build yet: every sender's sound is reported as
// not playable, while its packets still reach the sessions.
WirelessAudioRendererFactory systemAudioRendererFactory()
{
    return [](const media::AudioStreamBasicDescription&, bool, float) -> std::unique_ptr<WirelessAudioRenderer> {
        throw std::runtime_error("audio output is unavailable");
    };
}

} // namespace capture
