// The media command relay of AirPlayCallback: AirPlay's media slots, the operations the DLNA
// renderer's callbacks use, and the hub's playback reports and stop requests.
#include "AirPlayCallback.h"

#include "PipeChannel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace wireless_host {
namespace {

// One byte above the limit, so the bounded scan in mediaUrl measures an overlong URL as longer
// than the limit instead of cutting it to a length that would pass.
constexpr std::size_t kUrlBound = hub::kMaxMediaUrlBytes + 1;
constexpr std::uint64_t kIgnoredUpdateLogEvery = 100;
constexpr std::string_view kPauseUrl = "tavrin://pause";
constexpr std::string_view kResumeUrl = "tavrin://resume";
constexpr std::string_view kSeekUrl = "tavrin://seek";
constexpr std::string_view kSeekRejected = "media seek rejected: position is not finite or is negative";

bool isMuteSpecified(std::uint32_t flags)
{
    return (flags & HubMuteFlags::MuteSpecified) != 0;
}

bool isMuted(std::uint32_t flags)
{
    return (flags & HubMuteFlags::Muted) != 0;
}

} // namespace

// Nanoseconds on the monotonic clock. The value has meaning only as the difference between two
// readings, as in extrapolatedPosition.
std::int64_t AirPlayCallback::now() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.monotonicNow().time_since_epoch()).count();
}

// Works out where playback should be at `at` from the last stored position, the time that has
// passed and the rate. With position 10 stored at rate 1, a call 2,500,000,000 ns later gives
// 12.5. The caller must hold mediaMutex_, because position, rate and timestamp have to belong
// together.
double AirPlayCallback::extrapolatedPosition(std::int64_t at) const
{
    if (media_.rate == 0.0)
        return media_.position;
    return media_.position + static_cast<double>(at - media_.timestamp) / 1e9 * media_.rate;
}

// Keeps a position within 0 and the duration. A duration of 0 (not known yet) or NaN fails the
// first test, so the position passes through unlimited. The caller holds mediaMutex_.
double AirPlayCallback::clamped(double position) const
{
    if (!(media_.duration > 0))
        return position;
    if (position < 0)
        return 0;
    return position > media_.duration ? media_.duration : position;
}

// Returns a copy taken under the lock. Its position is the one stored at its timestamp, not
// extrapolated to the present.
MediaPlaybackState AirPlayCallback::mediaState() const
{
    std::lock_guard lock(mediaMutex_);
    return media_;
}

// Returns false only when the URL is refused, and then nothing has been sent or changed. A full or
// broken channel still gives true: the failure is counted and logged, and the caller must not take
// it for a bad URL.
bool AirPlayCallback::sendMediaPlay(std::span<const std::uint8_t> url, double volume, double start,
                                    std::uint32_t muteFlags, double duration)
{
    if (!hub::isPlayableMediaUrl(url))
        return false;
    HubMessageHeader header = hub::makeHeader(HubMessageType::MediaPlay);
    header.duration = std::isfinite(duration) && duration > 0 ? duration : 0;
    header.position = std::isfinite(start) && start > 0 ? start : 0;
    header.rate = 0;
    // A volume that is not finite becomes full volume here, since the play command must still go
    // out; sendMediaVolume refuses such a value instead. 1.7 becomes 1.0 and -0.2 becomes 0.
    header.volume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 1.0;
    // Gives 0x300 for muted, 0x100 for explicitly unmuted and 0 when the caller said nothing about
    // muting. A muted bit without the specified bit is dropped.
    header.flags = isMuteSpecified(muteFlags) ? (isMuted(muteFlags) ? 0x300u : 0x100u) : 0u;
    bool sent = false;
    {
        // The lock spans choosing the number, queueing and storing the state. Two commands
        // therefore cannot take the same number, and a hub report that answers this command cannot
        // be compared with media_ before the new number is in it.
        std::lock_guard lock(mediaMutex_);
        header.commandId = mediaCounter_ + 1;
        sent = channel_.enqueue(header, url);
        if (sent) {
            // The position is assumed to run at rate 1 from now on, with the duration unknown,
            // until the hub reports the real values. On a failed send neither the state nor the
            // counter moves, so the next command uses the same number again.
            media_ = {header.commandId, 0, header.position, 1.0, false, now()};
            mediaCounter_ = header.commandId;
        } else {
            ++counters_.mediaSendFailures;
        }
    }
    channel_.formatAndSend("media play command={} start={:.3f} volume={:.3f} mute_specified={} muted={} url_bytes={} "
                           "sent={}",
                           std::uint64_t{header.commandId}, double{header.position}, double{header.volume},
                           isMuteSpecified(header.flags), isMuted(header.flags), url.size(), sent);
    return true;
}

// Tells the hub to stop when a URL cannot be played. A queued stop replaces the whole state:
// position, duration and rate become 0 under the new command number, so reports for the earlier
// media no longer match.
void AirPlayCallback::sendMediaStop(std::size_t urlBytes)
{
    HubMessageHeader header = hub::makeHeader(HubMessageType::MediaStop);
    bool sent = false;
    {
        std::lock_guard lock(mediaMutex_);
        header.commandId = mediaCounter_ + 1;
        sent = channel_.enqueue(header);
        if (sent) {
            media_ = {header.commandId, 0, 0, 0, false, now()};
            mediaCounter_ = header.commandId;
        } else {
            ++counters_.mediaSendFailures;
        }
    }
    channel_.formatAndSend("media stop command={} reason=invalid_or_unsupported_url url_bytes={} sent={}",
                           std::uint64_t{header.commandId}, urlBytes, sent);
}

// Sends a pause, resume or seek. Just the seek uses `position`; pause and resume pass 0 to get
// through the check and send the extrapolated position instead.
void AirPlayCallback::sendMediaControl(HubMessageType type, double position)
{
    if (!std::isfinite(position) || position < 0) {
        channel_.sendText(HubMessageType::HostLog, "media control rejected: invalid position");
        return;
    }
    HubMessageHeader header = hub::makeHeader(type);
    bool sent = false;
    {
        std::lock_guard lock(mediaMutex_);
        const std::int64_t at = now();
        // A seek keeps the current rate, so a paused player stays paused at the new position.
        double rate = media_.rate;
        if (type == HubMessageType::MediaSeek) {
            header.position = position;
        } else {
            header.position = extrapolatedPosition(at);
            rate = type == HubMessageType::MediaPause ? 0.0 : 1.0;
        }
        header.commandId = mediaCounter_ + 1;
        sent = channel_.enqueue(header);
        if (sent) {
            // Position, rate and timestamp change together, because the next extrapolation starts
            // from all three. The duration stays, since the media is the same.
            media_.commandId = header.commandId;
            media_.position = header.position;
            media_.rate = rate;
            media_.timestamp = at;
            mediaCounter_ = header.commandId;
        } else {
            ++counters_.mediaSendFailures;
        }
    }
    channel_.formatAndSend("media control type={} command={} position={:.3f} sent={}", static_cast<int>(type),
                           std::uint64_t{header.commandId}, double{header.position}, sent);
}

// Makes the same check as sendMediaControl, but first, so that a bad seek is logged with a message
// of its own.
void AirPlayCallback::seekTo(double position)
{
    if (!std::isfinite(position) || position < 0) {
        channel_.sendText(HubMessageType::HostLog, kSeekRejected);
        return;
    }
    sendMediaControl(HubMessageType::MediaSeek, position);
}

void AirPlayCallback::sendMediaVolume(double volume, std::uint32_t muteFlags)
{
    if (!std::isfinite(volume)) {
        channel_.sendText(HubMessageType::HostLog, "media volume rejected: value is not finite");
        return;
    }
    HubMessageHeader header = hub::makeHeader(HubMessageType::MediaVolume);
    header.volume = std::clamp(volume, 0.0, 1.0);
    header.flags = HubVolumeTarget::Media
        | (isMuteSpecified(muteFlags) ? (isMuted(muteFlags) ? 0x300u : 0x100u) : 0u);
    bool sent = false;
    {
        std::lock_guard lock(mediaMutex_);
        const std::int64_t at = now();
        // A volume change takes a new command number, so the running position is brought up to
        // date with its timestamp. With position 10 stored at 0 s and a change at 5 s, 15 is
        // stored at 5 s and a query at 6 s gives 16; moving the position alone would give 21.
        const double position = media_.rate != 0.0 ? clamped(extrapolatedPosition(at)) : media_.position;
        header.commandId = mediaCounter_ + 1;
        sent = channel_.enqueue(header);
        if (sent) {
            media_.commandId = header.commandId;
            media_.position = position;
            media_.timestamp = at;
            mediaCounter_ = header.commandId;
        } else {
            ++counters_.mediaSendFailures;
        }
    }
    channel_.formatAndSend("media volume command={} value={:.3f} mute_specified={} muted={} sent={}",
                           std::uint64_t{header.commandId}, double{header.volume}, isMuteSpecified(header.flags),
                           isMuted(header.flags), sent);
}

// Three fixed URLs are control requests and must match exactly; anything else is treated as media
// to play. For a seek, `position` is the target; for a play, it is the start.
void AirPlayCallback::mediaUrl(const char* url, double volume, double position)
{
    const std::string_view text = url == nullptr ? std::string_view() : std::string_view(url, ::strnlen(url, kUrlBound));
    if (url != nullptr && text == kPauseUrl) {
        channel_.sendText(HubMessageType::HostLog, "media control request action=pause source=airplay_url");
        sendMediaControl(HubMessageType::MediaPause, 0);
        return;
    }
    if (url != nullptr && text == kResumeUrl) {
        channel_.sendText(HubMessageType::HostLog, "media control request action=resume source=airplay_url");
        sendMediaControl(HubMessageType::MediaResume, 0);
        return;
    }
    if (url != nullptr && text == kSeekUrl) {
        channel_.formatAndSend("media control request action=seek source=airplay_url position={:.3f}", position);
        seekTo(position);
        return;
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // A null or refused URL becomes a stop command, so the earlier media does not play on. Mute
    // flags and duration are passed as 0, meaning not specified and not known.
    if (url == nullptr || !sendMediaPlay(bytes, volume, position, 0, 0))
        sendMediaStop(text.size());
}

// Answers the library's query from the stored state, without asking the hub. One lock covers all
// three values so they describe the same moment, and each pointer may be null.
void AirPlayCallback::playbackState(double* duration, double* position, double* rate)
{
    std::lock_guard lock(mediaMutex_);
    const double current = clamped(extrapolatedPosition(now()));
    if (duration != nullptr)
        *duration = media_.duration;
    if (position != nullptr)
        *position = current;
    if (rate != nullptr)
        *rate = media_.rate;
}

// Takes a report only if it carries the number of the latest command. After a seek has moved the
// number from 4 to 5, a late report for 4 would otherwise pull the position back to before the
// seek.
bool AirPlayCallback::applyPlaybackState(const HubMessageHeader& header)
{
    std::optional<std::string> line;
    bool applied = false;
    {
        std::lock_guard lock(mediaMutex_);
        if (header.commandId != media_.commandId || media_.stopped) {
            const std::uint64_t index = ++counters_.ignoredPlaybackUpdates;
            // Logs the first ignored report and then numbers 100, 200 and so on, so a run of late
            // reports does not flood the log.
            if (index == 1 || index % kIgnoredUpdateLogEvery == 0)
                line = fmt::format("playback update ignored command={} expected={} stopped={} index={}",
                                   std::uint64_t{header.commandId}, media_.commandId, media_.stopped, index);
        } else {
            // The comparison also turns a negative value or NaN into 0.
            media_.duration = header.duration > 0 ? double{header.duration} : 0.0;
            media_.position = header.position > 0 ? double{header.position} : 0.0;
            media_.rate = header.rate;
            media_.timestamp = now();
            applied = true;
        }
    }
    // Sent after the lock is released, so media calls on other threads do not wait for the log
    // line.
    if (line)
        channel_.sendText(HubMessageType::HostLog, *line);
    return applied;
}

// Marks the current media as stopped on request of the controller, sending no media command. The
// number must be that of the latest command; 0 is refused even if the state holds 0 too.
bool AirPlayCallback::applyStopRequest(std::uint64_t commandId)
{
    {
        std::lock_guard lock(mediaMutex_);
        if (commandId == 0 || commandId != media_.commandId) {
            channel_.formatAndSend("media stop request rejected command={} expected={}", commandId, media_.commandId);
            return false;
        }
        const std::int64_t at = now();
        // The position must be settled before the rate is cleared, because extrapolation at rate 0
        // would return the old stored position.
        if (media_.rate != 0.0)
            media_.position = clamped(extrapolatedPosition(at));
        media_.rate = 0;
        // From here applyPlaybackState ignores further reports, even with the right number, until
        // a new play or stop command replaces the state.
        media_.stopped = true;
        media_.timestamp = at;
    }
    channel_.formatAndSend("media stop requested by controller command={}", commandId);
    return true;
}

} // namespace wireless_host
