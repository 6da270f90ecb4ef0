#include "AirPlayCallback.h"

#include "MirrorLogParsers.h"
#include "PipeChannel.h"
#include "log/LogFingerprint.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wireless_host {
namespace {

constexpr std::size_t kTextBound = 65536;
constexpr std::size_t kDeviceIdBound = 64;
constexpr std::uint32_t kMaxFrameDimension = 8192;
constexpr std::uint64_t kMaxFrameBytes = 67108864;
constexpr std::uint64_t kVideoLogEvery = 300;
constexpr std::uint64_t kAudioLogEvery = 500;

// An absent text stands as "<null>" in a line, and no text is read beyond the bound.
std::string_view textOf(const char* text)
{
    return text == nullptr ? std::string_view("<null>") : std::string_view(text, ::strnlen(text, kTextBound));
}

std::string fingerprintOf(const char* text)
{
    return anonymizeForLog(textOf(text));
}

} // namespace

AirPlayCallback::AirPlayCallback(PipeChannel& channel, platform::Clock& clock)
    : channel_(channel),
      clock_(clock),
      mediaCounter_(static_cast<std::uint64_t>(platform::bootTimeMilliseconds()) << 16),
      streamVolumeCounter_(mediaCounter_)
{
    media_.timestamp = now();
}

void AirPlayCallback::sendClientEvent(HubMessageType type, const char* event, const char* remoteName,
                                      const char* deviceId)
{
    const bool sent = channel_.sendClientMessage(hub::makeHeader(type), remoteName, deviceId);
    channel_.formatAndSend("callback {} remote_fp={} device_fp={} sent={}", event, fingerprintOf(remoteName),
                           fingerprintOf(deviceId), sent);
}

void AirPlayCallback::connected(const char* remoteName, const char* deviceId)
{
    ++counters_.connected;
    sendClientEvent(HubMessageType::ClientConnected, "connected", remoteName, deviceId);
}

void AirPlayCallback::disconnected(const char* remoteName, const char* deviceId)
{
    ++counters_.disconnected;
    sendClientEvent(HubMessageType::ClientDisconnected, "disconnected", remoteName, deviceId);
}

void AirPlayCallback::audioFrame(AirPlayAudioFrame* frame, const char* remoteName, const char* deviceId)
{
    const std::uint64_t index = ++counters_.audio;
    if (frame == nullptr) {
        ++counters_.audioRejected;
        channel_.sendText(HubMessageType::HostLog, "audio callback rejected: null frame");
        return;
    }
    const std::uint32_t bytes = frame->byteCount;
    if (frame->data == nullptr || bytes < 1 || bytes > kMaxFrameBytes) {
        ++counters_.audioRejected;
        channel_.formatAndSend("audio callback rejected index={} bytes={} rate={} channels={} bits={}", index, bytes,
                               frame->sampleRate, frame->channels, frame->bitsPerSample);
        return;
    }
    HubMessageHeader header = hub::makeHeader(HubMessageType::AudioFrame);
    header.sampleRate = frame->sampleRate;
    header.channels = frame->channels;
    header.bitsPerSample = frame->bitsPerSample;
    const bool sent = channel_.sendClientMessage(header, remoteName, deviceId, {frame->data, bytes});
    if (!sent)
        ++counters_.sendFailures;
    if (index == 1 || index % kAudioLogEvery == 0)
        channel_.formatAndSend("audio callback index={} bytes={} rate={} channels={} bits={} sent={}", index, bytes,
                               frame->sampleRate, frame->channels, frame->bitsPerSample, sent);
}

void AirPlayCallback::videoFrame(AirPlayVideoFrame* frame, const char* remoteName, const char* deviceId)
{
    const std::uint64_t index = ++counters_.video;
    if (frame == nullptr) {
        ++counters_.videoRejected;
        channel_.sendText(HubMessageType::HostLog, "video callback rejected: null frame");
        return;
    }
    const AirPlayVideoFrame f = *frame;
    const bool present = f.data != nullptr;
    if (!present || f.width < 1 || f.width > kMaxFrameDimension || f.height < 1 || f.height > kMaxFrameDimension
        || f.totalBytes < 1 || f.totalBytes > kMaxFrameBytes) {
        ++counters_.videoRejected;
        channel_.formatAndSend("video callback rejected index={} size={}x{} bytes={} data={}", index, f.width,
                               f.height, f.totalBytes, present);
        return;
    }
    const std::uint64_t planes = std::uint64_t{f.planeYBytes} + f.planeUBytes + f.planeVBytes;
    if (planes > f.totalBytes || f.pitchY < f.width) {
        ++counters_.videoRejected;
        channel_.formatAndSend("video callback rejected index={} size={}x{} pitches={}/{}/{} planes={}/{}/{} total={}",
                               index, f.width, f.height, f.pitchY, f.pitchU, f.pitchV, f.planeYBytes, f.planeUBytes,
                               f.planeVBytes, f.totalBytes);
        return;
    }
    HubMessageHeader header = hub::makeHeader(HubMessageType::VideoFrame);
    header.width = f.width;
    header.height = f.height;
    header.pitchY = f.pitchY;
    header.pitchU = f.pitchU;
    header.pitchV = f.pitchV;
    header.planeYBytes = f.planeYBytes;
    header.planeUBytes = f.planeUBytes;
    header.planeVBytes = f.planeVBytes;
    const bool sent = channel_.sendClientMessage(header, remoteName, deviceId, {f.data, f.totalBytes});
    if (!sent)
        ++counters_.sendFailures;
    if (index == 1 || index % kVideoLogEvery == 0)
        channel_.formatAndSend(
            "video callback index={} size={}x{} pitches={}/{}/{} planes={}/{}/{} total={} sent={}", index, f.width,
            f.height, f.pitchY, f.pitchU, f.pitchV, f.planeYBytes, f.planeUBytes, f.planeVBytes, f.totalBytes, sent);
}

void AirPlayCallback::volume(float decibels, const char* remoteName, const char* deviceId)
{
    const bool valid = std::isfinite(decibels);
    const float gain = valid && decibels > -30.0f ? std::clamp((decibels + 30.0f) / 30.0f, 0.0f, 1.0f) : 0.0f;
    const bool hasDevice = deviceId != nullptr && ::strnlen(deviceId, kDeviceIdBound) > 0;
    const std::uint64_t commandId = ++streamVolumeCounter_;
    bool sent = false;
    if (valid && hasDevice) {
        HubMessageHeader header = hub::makeHeader(HubMessageType::MediaVolume);
        header.flags = HubVolumeTarget::Stream;
        header.volume = gain;
        header.commandId = commandId;
        sent = channel_.sendClientMessage(header, remoteName, deviceId);
        if (!sent)
            ++counters_.mediaSendFailures;
    }
    channel_.formatAndSend("callback volume remote_fp={} device_fp={} db={:.3f} gain={:.3f} valid={} has_device={} "
                           "sent={}",
                           fingerprintOf(remoteName), fingerprintOf(deviceId), decibels, gain, valid, hasDevice, sent);
}

void AirPlayCallback::log(int level, const char* rawText)
{
    const std::string_view text = textOf(rawText);
    if (const auto diag = parseVideoDiagLine(text)) {
        const auto& v = *diag;
        channel_.formatAndSend("video_diag event={} values={},{},{},{},{},{}", v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
        return;
    }
    if (const auto status = parseMirrorStatusLine(text)) {
        if (!channel_.enqueue(*status))
            ++counters_.sendFailures;
        return;
    }
    if (const auto info = parseDeviceInfoLine(text)) {
        const bool sent = channel_.sendDeviceMetadata(info->deviceId, info->model, info->osVersion);
        if (!sent)
            ++counters_.sendFailures;
        channel_.formatAndSend("device metadata device_fp={} model={} os={} sent={}", anonymizeForLog(info->deviceId),
                               info->model, info->osVersion, sent);
        return;
    }
    const std::uint64_t count = ++counters_.airplayLogs;
    if (count <= kLoggedLibraryLines || level < kQuietLogLevel)
        channel_.formatAndSend("airplay level={} message_bytes={} message_fp={}", level, text.size(),
                               anonymizeForLog(text));
    else
        ++counters_.suppressedAirplayLogs;
}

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
