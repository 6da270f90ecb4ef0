#pragma once
// What the DLNA renderer calls when a controller on the network asks for media playback: each
// request becomes a media command for the hub through the host's AirPlayCallback, which keeps the
// one current media command for AirPlay and DLNA alike. The renderer calls these on its own
// connection threads.
#include <functional>
#include <string_view>

namespace wireless_host {

class AirPlayCallback;
class PipeChannel;

struct RendererControllerCallbacks {
    // False when the URL is not a playable HTTP(S) URL; the renderer does not use the result.
    std::function<bool(std::string_view url, double durationHint, double start, double volume, bool muted)> play;
    std::function<void()> stop;
    std::function<void()> pause;
    std::function<void()> resume;
    std::function<void(double position)> seek;
    std::function<void(double volume)> setVolume;
    std::function<void(bool muted, double volume)> setMute;
    std::function<void(double& duration, double& position, double& rate)> queryPosition;
    std::function<void(std::string_view text)> log;
};

// The callbacks around `callback` (the log one around `channel`); both must outlive the renderer.
RendererControllerCallbacks makeRendererControllerCallbacks(AirPlayCallback& callback, PipeChannel& channel);

} // namespace wireless_host
