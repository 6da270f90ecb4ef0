#pragma once
// The host side of one screen-capture stream: answers the phone's requests, pairs its clocks
// with host clock ids, grants video credit ("need") and keeps the latest media formats. It does
// no I/O and enforces no order; each packet is handled by its kind and subtype alone.
#include "capture/QuickTimeHandleResult.h"
#include "capture/QuickTimePacket.h"
#include "capture/QuickTimeSessionConfig.h"
#include "media/AudioStreamBasicDescription.h"
#include "media/FormatDescription.h"
#include "platform/clock.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace capture {

class QuickTimeSession {
public:
    using Packets = std::vector<std::vector<std::uint8_t>>;

    explicit QuickTimeSession(const QuickTimeSessionConfig& config,
                              platform::Clock& clock = platform::systemClock());

    // A standard exception while handling ends in state StreamFailed with its text as the note,
    // and leaves the rest of the session as it was.
    QuickTimeHandleResult handlePacket(const QuickTimePacket& packet);
    void reset();

    // "hpa0" (when audio is on) then "hpd0"; state HostStopping.
    Packets stopMessages();
    // The last word of a shutdown: "hpd0"; state StreamEnded.
    Packets finalHpd0Messages();
    // "hpd0", and the next video start message asks for the new size.
    Packets reconfigureDisplay(std::uint32_t width, std::uint32_t height);
    // "hpd1" from the current config and, when the video clock is known, one need.
    Packets videoRestartMessages() const;

    const QuickTimeSessionConfig& config() const { return config_; }
    QuickTimeStreamState state() const { return state_; }
    std::uint64_t deviceAudioClock() const { return deviceAudioClock_; }
    std::uint64_t hostAudioClock() const { return hostAudioClock_; }
    std::uint64_t deviceVideoClock() const { return deviceVideoClock_; }
    std::uint64_t hostVideoClock() const { return hostVideoClock_; }
    std::uint64_t hostClokClock() const { return hostClokClock_; }
    std::uint64_t videoSamples() const { return videoSamples_; }
    std::uint64_t audioPackets() const { return audioPackets_; }
    std::uint64_t needCount() const { return needCount_; }
    std::uint64_t repliesReceived() const { return repliesReceived_; }
    std::optional<platform::Clock::MonotonicTime> lastVideoSampleTime() const { return lastVideoSampleTime_; }
    std::optional<platform::Clock::MonotonicTime> lastAudioPacketTime() const { return lastAudioPacketTime_; }
    const std::optional<media::FormatDescription>& videoFormat() const { return videoFormat_; }
    const std::optional<media::FormatDescription>& audioFormat() const { return audioFormat_; }
    const std::optional<media::AudioStreamBasicDescription>& audioStreamDescription() const
    {
        return audioStreamDescription_;
    }

private:
    void handleSync(const QuickTimePacket& packet, QuickTimeHandleResult& result);
    void handleMedia(const QuickTimePacket& packet, QuickTimeHandleResult& result);
    void handleReply(const QuickTimePacket& packet);
    void grantNeed(Packets& replies);

    QuickTimeSessionConfig config_;
    platform::Clock& clock_;
    QuickTimeStreamState state_ = QuickTimeStreamState::StreamInitial;
    platform::Clock::MonotonicTime startTime_;
    std::uint64_t deviceAudioClock_ = 0;
    std::uint64_t hostAudioClock_ = 0;
    std::uint64_t deviceVideoClock_ = 0;
    std::uint64_t hostVideoClock_ = 0;
    std::uint64_t hostClokClock_ = 0;
    std::uint64_t videoSamples_ = 0;
    std::uint64_t audioPackets_ = 0;
    std::uint64_t needCount_ = 0;
    std::uint64_t repliesReceived_ = 0;
    std::optional<platform::Clock::MonotonicTime> lastVideoSampleTime_;
    std::optional<platform::Clock::MonotonicTime> lastAudioPacketTime_;
    std::optional<media::FormatDescription> videoFormat_;
    std::optional<media::FormatDescription> audioFormat_;
    std::optional<media::AudioStreamBasicDescription> audioStreamDescription_;
};

} // namespace capture
