#pragma once
// The device half of the screen-capture stream: what a phone in its capture configuration
// sends and answers. It only consumes and produces bytes (host-to-phone transfers in, a
// phone-to-host byte stream out), so any transport - a test's loop, a simulated USB device's
// bulk endpoints - can carry it.
#include "sim/phone_stream/VideoFixture.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

struct StreamPhoneOptions {
    const VideoFixture* video = nullptr; // required
    bool audio = true;                   // announce the audio format and send eat! buffers
    std::uint64_t deviceAudioClock = 0x7f00a0001000;
    std::uint64_t deviceVideoClock = 0x7f00b0002000;
    // Frames to send in all (the fixture repeats); none: as long as the host grants need.
    std::optional<std::size_t> frameLimit;
    // Scripted phone behaviour, by frames sent so far.
    std::optional<std::size_t> phoneStopAfterFrames;     // the phone asks to stop (sync "stop")
    std::map<std::size_t, std::uint32_t> orientationAtFrame; // orientation attachment from then on
    // Faults.
    bool noPing = false;                                 // never greets the host
    std::optional<std::size_t> silenceAfterFrames;       // then sends nothing at all
    bool zeroDimensions = false;                         // format description says 0 x 0
    std::optional<std::size_t> badLengthAfterFrames;     // then one packet with a broken length
    std::uint32_t badLengthValue = 7;
    bool missingSecondRels = false;                      // answers only the first stop message
    std::optional<std::size_t> cutMidPacketAfterFrames;  // then half a packet and silence
};

// One packet as the phone understood it from the host.
struct HostPacket {
    std::string magic;   // reading order: "ping", "asyn", "rply", ...
    std::string subtype; // asyn only
    std::uint64_t id = 0; // asyn: clock id; rply: correlation id
    std::vector<std::uint8_t> data; // after the subtype (asyn) or after the zero word (rply)
    std::size_t length = 0;
};

class SimulatedStreamPhone {
public:
    explicit SimulatedStreamPhone(StreamPhoneOptions options);

    // Opens the stream: the phone's greeting (also sent in answer to a host that greets first).
    void start();
    // One or more whole host packets, as written to the phone's bulk OUT endpoint.
    void receiveFromHost(std::span<const std::uint8_t> bytes);
    // What the phone has queued for the host's bulk IN reads (at most maxBytes).
    std::vector<std::uint8_t> takeOutgoing(std::size_t maxBytes = SIZE_MAX);
    bool hasOutgoing() const { return !outgoing_.empty(); }

    // What the phone saw.
    const std::vector<HostPacket>& received() const { return received_; }
    std::size_t framesSent() const { return framesSent_; }
    std::size_t audioPacketsSent() const { return audioPacketsSent_; }
    std::size_t needsReceived() const { return needsReceived_; }
    std::size_t releasesSent() const { return releasesSent_; }
    bool streaming() const { return step_ == Step::Streaming; }
    bool stopped() const { return step_ == Step::Stopped; }
    std::optional<std::uint64_t> hostAudioClock() const { return hostAudioClock_; }
    std::optional<std::uint64_t> hostVideoClock() const { return hostVideoClock_; }
    std::optional<std::uint64_t> hostClokClock() const { return hostClokClock_; }
    // The host's "time" answer: value, timescale, flags, epoch.
    std::optional<std::vector<std::uint8_t>> timeRecord() const { return timeRecord_; }
    std::optional<double> skew() const { return skew_; }
    std::vector<std::string> replySequence() const;

    static constexpr std::uint32_t kAudioSampleRate = 48000;
    static constexpr std::uint32_t kAudioChannels = 2;

private:
    enum class Step { AwaitPing, AwaitCwpa, AwaitAfmt, AwaitCvrp, AwaitClok, AwaitTime, AwaitSkew, AwaitGo, Streaming, AwaitStop, Stopped };

    void sendPing();
    void handleHostPacket(const HostPacket& packet);
    void handleReply(const HostPacket& packet);
    void handleAsyn(const HostPacket& packet);
    void sendSync(std::string_view subtype, std::uint64_t clockId, std::span<const std::uint8_t> fields, Step next);
    void sendAsyn(std::string_view subtype, std::uint64_t clockId, std::span<const std::uint8_t> payload);
    void queue(std::vector<std::uint8_t> packet);
    void sendFrames();
    void sendVideoFrame();
    void sendAudioBuffer();
    std::vector<std::uint8_t> videoFormatDescription() const;
    std::vector<std::uint8_t> audioFormatDescription() const;
    std::vector<std::uint8_t> audioStreamDescription() const;
    bool faultBefore(std::size_t frameIndex);

    StreamPhoneOptions options_;
    Step step_ = Step::AwaitPing;
    std::vector<std::uint8_t> outgoing_;
    std::vector<std::uint8_t> incoming_;
    std::vector<HostPacket> received_;
    std::uint64_t nextCorrelation_ = 0x1000;
    std::uint64_t pendingCorrelation_ = 0;
    std::size_t framesSent_ = 0;
    std::size_t audioPacketsSent_ = 0;
    std::size_t credit_ = 0;
    std::size_t needsReceived_ = 0;
    std::size_t releasesSent_ = 0;
    std::size_t stopMessagesSeen_ = 0;
    bool videoStarted_ = false;     // an "hpd1" holds since the last "hpd0"
    bool audioStarted_ = false;
    bool formatPending_ = true;     // the next frame carries the format description
    bool silent_ = false;
    bool pinged_ = false;
    std::size_t framesBytesMark_ = 0; // where the last video packet starts in outgoing_
    std::uint32_t orientation_ = 1;
    std::optional<std::uint64_t> hostAudioClock_;
    std::optional<std::uint64_t> hostVideoClock_;
    std::optional<std::uint64_t> hostClokClock_;
    std::optional<std::vector<std::uint8_t>> timeRecord_;
    std::optional<double> skew_;
};

} // namespace sim
