#include "AirPlayCallback.h"

#include <fmt/format.h>

namespace wireless_host {

std::string AirPlayCallback::callbackSummary() const
{
    const AirPlayCallbackCounters& c = counters_;
    return fmt::format("callback_summary connected={} disconnected={} audio={} video={} audio_rejected={} "
                       "video_rejected={} send_failures={} media_send_failures={} ignored_playback_updates={} "
                       "airplay_logs={} suppressed_airplay_logs={}",
                       c.connected.load(), c.disconnected.load(), c.audio.load(), c.video.load(),
                       c.audioRejected.load(), c.videoRejected.load(), c.sendFailures.load(),
                       c.mediaSendFailures.load(), c.ignoredPlaybackUpdates.load(), c.airplayLogs.load(),
                       c.suppressedAirplayLogs.load());
}

} // namespace wireless_host
