// Media commands relayed by the wireless host, and what the local player sends back.
#include "wireless/WirelessReceiverHub.h"

#include "api/Utf16.h"
#include "log/DiagnosticLog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace capture {
namespace {

// The handlers shift these two bits down by 8 to form MediaCommand::mute.
constexpr std::uint32_t kMuteBits = MuteSpecified | Muted;
// The player's record holds at most this many UTF-16 units of URL before its terminator.
constexpr std::size_t kMaxQueuedUrlUnits = 16383;

// Of the four combinations just one is refused: Muted without MuteSpecified, a mute value that is
// not declared as given. Neither bit set means the command says nothing about muting.
bool isValidMuteBits(std::uint32_t flags)
{
    return (flags & kMuteBits) != Muted;
}

bool isFiniteNonNegative(double value)
{
    return std::isfinite(value) && value >= 0.0;
}

} // namespace

// Takes no lock itself: callers hold clientsMutex_, which guards mediaCommands_. A false result
// means the queue did not accept the command, which handleMediaPlay logs as stale.
bool WirelessReceiverHub::pushMediaCommand(MediaCommand command)
{
    return mediaCommands_.push(std::move(command));
}

// Checks the whole message before building a command, and throws on a malformed one, which ends
// the host connection. An over-long URL and a stale id are milder cases: they are logged and the
// connection goes on.
void WirelessReceiverHub::handleMediaPlay(const HubMessageHeader& header, std::span<const std::uint8_t> payload)
{
    // Copies: the packed header's fields are unaligned, and the formatting binds references.
    const std::uint64_t id = header.commandId;
    const double volume = header.volume;
    // Volume has to be finite here but may lie outside 0 to 1, since it is clamped further down;
    // handleMediaVolume refuses such a value instead.
    if (header.commandId == 0 || payload.empty() || payload.size() > hub::kMaxMediaUrlBytes
        || !isFiniteNonNegative(header.position) || !std::isfinite(header.volume))
        throw std::runtime_error("invalid media play command");
    // Play allows no flag bits besides the mute pair, so a target byte as used by volume messages
    // is refused too.
    if ((header.flags & ~kMuteBits) != 0 || !isValidMuteBits(header.flags))
        throw std::runtime_error("invalid media play flags");
    if (!hub::isPlayableMediaUrl(payload))
        throw std::runtime_error("media play URL is not HTTP(S)");

    MediaCommand command;
    command.id = header.commandId;
    command.type = static_cast<std::uint32_t>(MediaCommandType::Play);
    command.mute = (header.flags & kMuteBits) >> 8;
    command.url = api::toUtf16(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    // Duration is lenient where position is strict: NaN, infinity, zero and negative values all
    // become 0.0 instead of failing the command.
    command.duration = std::isfinite(header.duration) && header.duration > 0.0 ? header.duration : 0.0;
    command.position = header.position;
    // A volume of 1.4 is queued as 1.0 and -0.2 as 0.0.
    command.volume = std::clamp(volume, 0.0, 1.0);
    // A URL the player's record cannot hold whole would reach it cut short, naming another
    // resource: such a command is not queued. Its id still counts as the sender's current
    // command, so a local stop names it.
    const bool fits = command.url.size() <= kMaxQueuedUrlUnits;
    // The limit counts UTF-16 units, not payload bytes: 16383 units fit and 16384 do not, and a
    // character outside the basic plane counts as two.
    const std::size_t urlUnits = command.url.size();
    bool accepted = false;
    {
        std::lock_guard clients(clientsMutex_);
        accepted = fits ? pushMediaCommand(std::move(command)) : mediaCommands_.acceptWithoutQueueing(header.commandId);
    }
    // Acceptance is tested along with the length, so a command that is both stale and too long
    // falls through to the stale log line.
    if (accepted && !fits) {
        diagnostics::log(fmt::format("wireless_hub media_play refused command={} url_units={} reason=url_too_long",
                                     id, urlUnits));
        return;
    }
    if (accepted)
        diagnostics::log(fmt::format("wireless_hub media_play command={} url_bytes={}", id, payload.size()));
    else
        diagnostics::log(fmt::format("wireless_hub media_play ignored stale_command={}", id));
}

// A stop passes through the same acceptance as a play and carries just its id. If the queue
// refuses it, nothing is logged and the connection continues.
void WirelessReceiverHub::handleMediaStop(const HubMessageHeader& header)
{
    // Copies: the packed header's fields are unaligned, and the formatting binds references.
    const std::uint64_t id = header.commandId;
    if (header.commandId == 0)
        throw std::runtime_error("invalid media stop command");
    MediaCommand command;
    command.id = header.commandId;
    command.type = static_cast<std::uint32_t>(MediaCommandType::Stop);
    bool accepted = false;
    {
        std::lock_guard clients(clientsMutex_);
        accepted = pushMediaCommand(std::move(command));
    }
    if (accepted)
        diagnostics::log(fmt::format("wireless_hub media_stop command={}", id));
}

// Handles pause, resume and seek. The position must be finite and non-negative for all three, not
// just for seek, and it is copied into the command each time.
void WirelessReceiverHub::handleMediaControl(const HubMessageHeader& header)
{
    // Copies: the packed header's fields are unaligned, and the formatting binds references.
    const std::uint64_t id = header.commandId;
    const double position = header.position;
    if (header.commandId == 0 || header.payloadLength != 0 || !isFiniteNonNegative(header.position))
        throw std::runtime_error("invalid media playback control command");
    const auto type = static_cast<HubMessageType>(header.type);
    MediaCommand command;
    command.id = header.commandId;
    // Whatever is neither pause nor resume becomes Seek. That holds because dispatchMessage sends
    // just these three types here; a new type routed to this handler would silently turn into a
    // seek.
    command.type = static_cast<std::uint32_t>(type == HubMessageType::MediaPause    ? MediaCommandType::Pause
                                              : type == HubMessageType::MediaResume ? MediaCommandType::Resume
                                                                                    : MediaCommandType::Seek);
    command.position = header.position;
    // Copied out before the command is moved into the queue, because the log line needs it
    // afterwards.
    const std::uint32_t commandType = command.type;
    bool accepted = false;
    {
        std::lock_guard clients(clientsMutex_);
        accepted = pushMediaCommand(std::move(command));
    }
    if (accepted)
        diagnostics::log(fmt::format("wireless_hub media_control type={} command={} position={:.3f}", commandType,
                                     id, position));
}

// One message type serves two targets, chosen by the low byte of flags: the volume of one device's
// mirrored stream, applied at once, or the volume of the media player, queued as a command. The
// device id must be present for the first and absent for the second.
void WirelessReceiverHub::handleMediaVolume(const HubMessageHeader& header)
{
    // Copies: the packed header's fields are unaligned, and the formatting binds references.
    const std::uint64_t id = header.commandId;
    const double volume = header.volume;
    if (header.commandId == 0 || header.payloadLength != 0 || !std::isfinite(header.volume) || header.volume < 0.0
        || header.volume > 1.0)
        throw std::runtime_error("invalid media volume command");
    // Limits flags to the low ten bits: 0x3FF is the largest value that passes this comparison and
    // 0x400 throws.
    if (header.flags >= 0x400 || !isValidMuteBits(header.flags))
        throw std::runtime_error("invalid media volume flags");
    const std::uint32_t target = header.flags & 0xFFu;
    const bool hasDeviceId = !hub::readText(header.deviceId).empty();
    // Mute bits are refused for a stream, since setStreamVolume is given just the level and they
    // would be lost.
    if (target == Stream) {
        if (!hasDeviceId || (header.flags & kMuteBits) != 0)
            throw std::runtime_error("mirrored volume is missing device id");
        // Stream volumes have their own identifiers: they neither queue nor count as accepted.
        if (auto stream = registerClient(header, false))
            stream->setStreamVolume(static_cast<float>(header.volume));
        diagnostics::log(fmt::format("wireless_hub stream_volume command={} value={:.3f}", id, volume));
        return;
    }
    // An unknown target and a media volume that names a device are both protocol errors.
    if (target != Media || hasDeviceId)
        throw std::runtime_error("invalid media volume target");
    MediaCommand command;
    command.id = header.commandId;
    command.type = static_cast<std::uint32_t>(MediaCommandType::Volume);
    command.mute = (header.flags & kMuteBits) >> 8;
    // Needs no clamp, because values outside 0 to 1 were refused above.
    command.volume = header.volume;
    bool accepted = false;
    {
        std::lock_guard clients(clientsMutex_);
        accepted = pushMediaCommand(std::move(command));
    }
    if (accepted)
        diagnostics::log(fmt::format("wireless_hub media_volume command={} value={:.3f}", id, volume));
}

// Takes the lock the handlers hold while pushing, so the consumer and the reader thread do not
// touch the queue at the same time.
MediaCommand WirelessReceiverHub::takeMediaCommand()
{
    std::lock_guard clients(clientsMutex_);
    return mediaCommands_.take();
}

// Asks the host to stop the current media command. Nothing is written here: the request is marked
// pending and writerLoop sends it, so true means queued, not delivered.
bool WirelessReceiverHub::queueMediaStop()
{
    if (stopping_ || !ready_) {
        diagnostics::log("wireless_hub media_stop_request rejected: host not ready");
        return false;
    }
    std::uint64_t commandId = 0;
    {
        std::lock_guard clients(clientsMutex_);
        // Zero can stand for no command because the handlers refuse an id of 0. The clients lock
        // is released before outboundMutex_ is taken, so the two are not nested.
        commandId = mediaCommands_.lastAcceptedId();
    }
    if (commandId == 0) {
        diagnostics::log("wireless_hub media_stop_request rejected: no active command");
        return false;
    }
    {
        std::lock_guard outbound(outboundMutex_);
        stopPending_ = true;
        // stopCommandId_ is what writerLoop sends. lastStoppedCommandId_ stays set afterwards, so
        // that setPlaybackState can drop late reports for the same command.
        stopCommandId_ = lastStoppedCommandId_ = commandId;
        // With a report for command 7 still unsent, stopping 7 discards it, so the host does not
        // get a playback state after the stop. A report for another id stays pending.
        if (playbackPending_ && playbackCommandId_ == commandId)
            playbackPending_ = false;
    }
    outboundSignal_.notify_one();
    diagnostics::log(fmt::format("wireless_hub media_stop_request queued command={}", commandId));
    return true;
}

// Keeps just the newest report: a second call before the writer wakes overwrites the first, and
// the host receives one message. Rate may be negative, while duration and position may not.
bool WirelessReceiverHub::setPlaybackState(std::uint64_t commandId, double duration, double position, double rate)
{
    if (!std::isfinite(duration) || !std::isfinite(position) || !std::isfinite(rate) || commandId == 0
        || duration < 0.0 || position < 0.0 || stopping_ || !ready_)
        return false;
    {
        std::lock_guard outbound(outboundMutex_);
        // The player may go on reporting for a moment after a local stop. Such reports are
        // swallowed and answered as success, so the caller does not see an error.
        if (commandId == lastStoppedCommandId_)
            return true;
        playbackCommandId_ = commandId;
        playbackDuration_ = duration;
        playbackPosition_ = position;
        playbackRate_ = rate;
        playbackPending_ = true;
    }
    outboundSignal_.notify_one();
    return true;
}

} // namespace capture
