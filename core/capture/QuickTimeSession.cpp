/*
 * Turns each incoming packet into replies, media samples and a new stream state. handlePacket
 * dispatches on the packet kind: SYNC requests are answered from the body, ASYN packets carry
 * media, and replies are just counted and logged. The clocks learned from SYNC requests feed the
 * later messages: the video clock names the stream in each need, the audio clock goes into the
 * audio stop. The message builders for stop, resize and restart work outside handlePacket and
 * return packets that the caller has to send.
 */
#include "capture/QuickTimeSession.h"

#include "capture/FourCC.h"
#include "capture/HostDescription.h"
#include "capture/LittleEndian.h"
#include "capture/MediaEnvelope.h"
#include "capture/QuickTimeMessages.h"
#include "log/DiagnosticLog.h"
#include "media/SampleBuffer.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

namespace capture {

namespace {

// A host clock id is a number received from the phone plus a fixed offset: a device audio clock of
// 0x500 gives host audio clock 0x1500.
constexpr std::uint64_t kHostAudioClockOffset = 0x1000;
constexpr std::uint64_t kHostVideoClockOffset = 0x1000AF;
constexpr std::uint64_t kHostClokClockOffset = 0x10000;
constexpr std::uint64_t kHostVideoStopId = 1;
constexpr auto kResumeGap = std::chrono::seconds(1);
constexpr std::size_t kHexDumpBytes = 24;

// Thins out repeated log lines. With first 3 and every 25 it holds for counts 1, 2, 3, 25, 50 and
// so on.
bool firstOrEvery(std::uint64_t count, std::uint64_t first, std::uint64_t every)
{
    return count <= first || count % every == 0;
}

// Dumps at most 24 bytes as 48 hex digits, while the bytes field still gives the full size. An
// empty span leaves the hex field empty.
void logHexDump(std::string_view label, std::uint64_t count, std::uint64_t clockOrCorrelation,
                std::span<const std::uint8_t> bytes)
{
    std::string hex;
    const std::size_t shown = std::min(bytes.size(), kHexDumpBytes);
    hex.reserve(2 * shown);
    for (std::size_t n = 0; n < shown; ++n) {
        fmt::format_to(std::back_inserter(hex), "{:02x}", bytes[n]);
    }
    diagnostics::log(fmt::format("{} n={} clock_or_correlation={} bytes={} hex={}", label, count,
                                 clockOrCorrelation, bytes.size(), hex));
}

// Throws on a short body, which handlePacket turns into StreamFailed. It has to run before the
// first read at the offsets it covers.
void requireBody(const QuickTimePacket& packet, std::size_t minimum, const char* failure)
{
    if (packet.body.size() < minimum) {
        throw std::runtime_error(failure);
    }
}

// Per-medium names of the media-packet log lines.
struct MediaLogNames {
    const char* resume;
    const char* sample;
};
constexpr MediaLogNames kVideoLogNames{"qt_video_resume frame={} gap_ms={}", "qt_video_sample frame={}"};
constexpr MediaLogNames kAudioLogNames{"qt_audio_resume packet={} gap_ms={}", "qt_audio_sample packet={}"};

// The first packet after construction or reset has no predecessor and so logs no gap. A gap of
// exactly one second already counts as a resume, and the count logged is that of the packet that
// ended it.
void countMediaPacket(std::uint64_t& count, std::optional<platform::Clock::MonotonicTime>& lastTime,
                      platform::Clock::MonotonicTime now, const MediaLogNames& names)
{
    ++count;
    if (lastTime && now - *lastTime >= kResumeGap) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - *lastTime);
        // The format string comes from a struct passed at run time, so fmt cannot check it at
        // compile time; its placeholders must match these arguments.
        diagnostics::log(fmt::format(fmt::runtime(names.resume), count, gap.count()));
    }
    lastTime = now;
    if (firstOrEvery(count, 5, 25)) {
        diagnostics::log(fmt::format(fmt::runtime(names.sample), count));
    }
}

} // namespace

QuickTimeSession::QuickTimeSession(const QuickTimeSessionConfig& config, platform::Clock& clock)
    : config_(config), clock_(clock), startTime_(clock.monotonicNow())
{
}

QuickTimeHandleResult QuickTimeSession::handlePacket(const QuickTimePacket& packet)
{
    QuickTimeHandleResult result;
    try {
        switch (packet.kind) {
        case QuickTimePacketKind::Ping:
            result.replies.push_back(buildPingPacket());
            state_ = QuickTimeStreamState::PingReceived;
            break;
        case QuickTimePacketKind::Sync: handleSync(packet, result); break;
        case QuickTimePacketKind::Asyn: handleMedia(packet, result); break;
        case QuickTimePacketKind::Reply: handleReply(packet); break;
        case QuickTimePacketKind::Other: break;
        }
    } catch (const std::exception& failure) {
        // Replies and samples gathered before the throw are withdrawn, so a failed packet yields
        // only the state and the note. The state is not final: a later ping or video sample moves
        // it on.
        state_ = QuickTimeStreamState::StreamFailed;
        result.replies.clear();
        result.videoSample.reset();
        result.audioSample.reset();
        result.note = failure.what();
    }
    result.streamState = state_;
    return result;
}

// The correlation id at body offset 16 is handed to each reply builder so that the phone can match
// the answer. All subtypes therefore need 24 bytes, even an unsupported one, which gets a note and
// no reply.
void QuickTimeSession::handleSync(const QuickTimePacket& packet, QuickTimeHandleResult& result)
{
    requireBody(packet, 24, "SYNC packet is shorter than correlation id");
    const std::span<const std::uint8_t> body(packet.body);
    const std::uint64_t correlation = readU64Le(body, 16);
    Packets& replies = result.replies;
    switch (packet.subtype) {
    case fourCC("cwpa"):
        requireBody(packet, 32, "CWPA has no device audio clock");
        deviceAudioClock_ = readU64Le(body, 24);
        hostAudioClock_ = deviceAudioClock_ + kHostAudioClockOffset;
        // Packets are listed in push order: video start, clock reply, then audio start when audio
        // is on.
        replies.push_back(buildVideoStartMessage(config_));
        replies.push_back(buildClockReply(correlation, hostAudioClock_));
        if (config_.audio) {
            replies.push_back(buildAudioStartMessage(deviceAudioClock_));
        }
        state_ = QuickTimeStreamState::HostDescribed;
        break;
    case fourCC("afmt"):
        // The description takes 40 bytes from offset 24, hence 64.
        requireBody(packet, 64, "AFMT has no ASBD");
        audioStreamDescription_ = media::parseAudioStreamBasicDescription(body.subspan(24, 40));
        replies.push_back(buildDictionaryReply(correlation));
        break;
    case fourCC("cvrp"):
        requireBody(packet, 32, "CVRP has no device video clock");
        deviceVideoClock_ = readU64Le(body, 24);
        hostVideoClock_ = deviceVideoClock_ + kHostVideoClockOffset;
        // This need is the first video credit; handleMedia grants further ones as samples arrive,
        // using the clock stored here.
        ++needCount_;
        if (firstOrEvery(needCount_, 3, 25)) {
            logHexDump("qt_need_sent", needCount_, deviceVideoClock_, {});
        }
        replies.push_back(buildNeedPacket(deviceVideoClock_));
        replies.push_back(buildClockReply(correlation, hostVideoClock_));
        break;
    case fourCC("clok"):
        // Derived from the packet's own id and not from the body, so the 24 bytes checked above
        // are enough.
        hostClokClock_ = packet.id + kHostClokClockOffset;
        replies.push_back(buildClockReply(correlation, hostClokClock_));
        break;
    case fourCC("time"): {
        // Nanoseconds since construction or the last reset: a session 2.5 s old answers
        // 2500000000.
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.monotonicNow() - startTime_);
        replies.push_back(buildTimeReply(correlation, elapsed.count()));
        break;
    }
    case fourCC("skew"): replies.push_back(buildSkewReply(correlation)); break;
    case fourCC("go! "): replies.push_back(buildEmptyReply(correlation)); break;
    case fourCC("stop"):
        replies.push_back(buildEmptyReply(correlation));
        state_ = QuickTimeStreamState::StreamEnded;
        break;
    default: result.note = "unsupported SYNC subtype " + fourCCText(packet.subtype); break;
    }
}

// "feed" is video and "eat!" is audio; other subtypes are ignored without a note. Both parsers run
// before any member changes, so a malformed packet leaves formats and counters alone.
void QuickTimeSession::handleMedia(const QuickTimePacket& packet, QuickTimeHandleResult& result)
{
    const bool video = packet.subtype == fourCC("feed");
    if (!video && packet.subtype != fourCC("eat!")) {
        return;
    }
    const MediaEnvelope envelope = parseMediaEnvelope(packet.body);
    media::SampleBuffer sample = media::parseSampleBuffer(envelope.sampleBuffer);
    const platform::Clock::MonotonicTime now = clock_.monotonicNow();
    if (!video) {
        // A sample may come without a format description; the last one seen then stays valid for
        // it.
        if (sample.formatDescription) {
            audioFormat_ = sample.formatDescription;
        }
        countMediaPacket(audioPackets_, lastAudioPacketTime_, now, kAudioLogNames);
        result.audioSample = std::move(sample);
        return;
    }
    // While stopping, late samples are still counted and delivered, but they earn no need and
    // leave the state alone. Otherwise one late sample would put a stopping session back to
    // VideoFlowing.
    const bool stopping =
        state_ == QuickTimeStreamState::HostStopping || state_ == QuickTimeStreamState::StreamEnded;
    if (sample.formatDescription) {
        videoFormat_ = sample.formatDescription;
    }
    countMediaPacket(videoSamples_, lastVideoSampleTime_, now, kVideoLogNames);
    result.videoSample = std::move(sample);
    if (stopping) {
        return;
    }
    // Zero means that no video clock has been received, so there is no stream to grant credit for.
    if (deviceVideoClock_ != 0) {
        grantNeed(result.replies);
    }
    state_ = QuickTimeStreamState::VideoFlowing;
}

void QuickTimeSession::grantNeed(Packets& replies)
{
    ++needCount_;
    if (firstOrEvery(needCount_, 3, 25)) {
        diagnostics::log(fmt::format("qt_need_sent n={} device_clock={}", needCount_, deviceVideoClock_));
    }
    replies.push_back(buildNeedPacket(deviceVideoClock_));
}

void QuickTimeSession::handleReply(const QuickTimePacket& packet)
{
    ++repliesReceived_;
    if (firstOrEvery(repliesReceived_, 3, 20)) {
        logHexDump("qt_reply_received", repliesReceived_, packet.id, packet.body);
    }
}

// Returns to the initial state and restarts the time base, but keeps config_, including a size set
// by reconfigureDisplay.
void QuickTimeSession::reset()
{
    state_ = QuickTimeStreamState::StreamInitial;
    startTime_ = clock_.monotonicNow();
    deviceAudioClock_ = hostAudioClock_ = deviceVideoClock_ = hostVideoClock_ = hostClokClock_ = 0;
    videoSamples_ = audioPackets_ = needCount_ = repliesReceived_ = 0;
    lastVideoSampleTime_.reset();
    lastAudioPacketTime_.reset();
    videoFormat_.reset();
    audioFormat_.reset();
    audioStreamDescription_.reset();
}

QuickTimeSession::Packets QuickTimeSession::stopMessages()
{
    Packets messages;
    if (config_.audio) {
        // The id is the device audio clock, or 1 while none is known.
        messages.push_back(buildAsynPacket(fourCC("hpa0"), deviceAudioClock_ != 0 ? deviceAudioClock_ : 1));
    }
    messages.push_back(buildAsynPacket(fourCC("hpd0"), kHostVideoStopId));
    state_ = QuickTimeStreamState::HostStopping;
    return messages;
}

QuickTimeSession::Packets QuickTimeSession::finalHpd0Messages()
{
    Packets messages;
    messages.push_back(buildAsynPacket(fourCC("hpd0"), kHostVideoStopId));
    state_ = QuickTimeStreamState::StreamEnded;
    return messages;
}

// Leaves state_ alone, unlike the other two senders of "hpd0", so samples still in flight go on
// earning needs. nativeSize must be cleared or the next video start message would name no size.
QuickTimeSession::Packets QuickTimeSession::reconfigureDisplay(std::uint32_t width, std::uint32_t height)
{
    config_.displayWidth = width;
    config_.displayHeight = height;
    config_.nativeSize = false;
    Packets messages;
    messages.push_back(buildAsynPacket(fourCC("hpd0"), kHostVideoStopId));
    return messages;
}

// Changes nothing in the session: the need sent here is not added to needCount_.
QuickTimeSession::Packets QuickTimeSession::videoRestartMessages() const
{
    Packets messages;
    messages.push_back(buildVideoStartMessage(config_));
    if (deviceVideoClock_ != 0) {
        messages.push_back(buildNeedPacket(deviceVideoClock_));
    }
    return messages;
}

} // namespace capture
