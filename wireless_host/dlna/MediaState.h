#pragma once
// What the renderer remembers of the media a controller gave it. `position` is the stored start
// of the next play (and what events report), never the live playback position: that is asked
// of the host each time.
#include <string>

namespace wireless_host::dlna {

struct MediaState {
    std::string transportState = "STOPPED"; // "STOPPED", "PLAYING" or "PAUSED_PLAYBACK"
    std::string avTransportUri;
    std::string avTransportUriMetaData;
    std::string nextAvTransportUri;
    std::string nextAvTransportUriMetaData;
    double position = 0;
    float volume = 1.0f;
    bool muted = false;
};

} // namespace wireless_host::dlna
