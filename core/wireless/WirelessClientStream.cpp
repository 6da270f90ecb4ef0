/*
 * Turns one sender's hub messages into a state that sessions can poll: the newest picture, a
 * bounded queue of audio packets, figures and a status text. Video is converted first and then
 * published under stateMutex_; audio is counted under stateMutex_, then queued and played under
 * audioMutex_. The count of attached sessions decides whether sound is kept at all, while pictures
 * are published without any session. Volume, mute and the frame-rate limit are atomics, stored
 * before the renderer is told, so a renderer made at that moment starts with the right values.
 */
#include "wireless/WirelessClientStream.h"

#include "api/Utf16.h"
#include "capture/AppleModelCatalogue.h"
#include "log/DiagnosticLog.h"
#include "log/LogFingerprint.h"
#include "media/DecodedFrame.h"
#include "wireless/I420ToNv12.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace capture {
namespace {

constexpr std::uint32_t kStateAwaiting = static_cast<std::uint32_t>(CaptureSessionState::AwaitingReconnect);
constexpr std::uint32_t kStateConnected = static_cast<std::uint32_t>(CaptureSessionState::AwaitingPing);
constexpr std::uint32_t kStateStreaming = static_cast<std::uint32_t>(CaptureSessionState::Streaming);
// The frame rate is worked out over windows of at least half a second.
constexpr std::int64_t kFpsWindowNs = 500'000'000;
constexpr std::uint32_t kMaxGeometrySide = 16384;
constexpr std::uint32_t kLinearPcm = 0x6C70636D; // 'lpcm'
constexpr std::uint32_t kPackedFlag = 4;

std::string utf8(const std::u16string& text)
{
    // Text that cannot be converted is logged as an empty string.
    return api::toUtf8(text).value_or(std::string());
}

float clampUnit(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

bool inGeometryRange(std::uint32_t value)
{
    return value >= 1 && value <= kMaxGeometrySide;
}

} // namespace

// The fingerprint is computed from the member deviceId_, as the parameter has been moved from by
// then. This relies on deviceId_ being declared before deviceFingerprint_.
WirelessClientStream::WirelessClientStream(std::u16string deviceId, std::u16string remoteName, platform::Clock& clock,
                                           WirelessAudioRendererFactory rendererFactory)
    : deviceId_(std::move(deviceId)),
      deviceFingerprint_(anonymizeForLog(utf8(deviceId_))),
      clock_(clock),
      rendererFactory_(std::move(rendererFactory)),
      remoteName_(std::move(remoteName))
{
    timingBase_ = fpsWindowStart_ = nowNanoseconds();
}

WirelessClientStream::~WirelessClientStream()
{
    stopAudio();
}

std::int64_t WirelessClientStream::nowNanoseconds() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.monotonicNow().time_since_epoch()).count();
}

bool WirelessClientStream::isConnected()
{
    std::lock_guard lock(stateMutex_);
    return connected_;
}

std::u16string WirelessClientStream::remoteName()
{
    std::lock_guard lock(stateMutex_);
    return remoteName_;
}

WirelessClientInfo WirelessClientStream::identity()
{
    std::lock_guard lock(stateMutex_);
    return {deviceId_, remoteName_, model_, osVersion_};
}

// A repeated connect only updates the name, so it does not reset a streaming state to merely
// connected. A disconnect keeps the session count, so sound is queued again for the attached
// sessions once the sender is back.
void WirelessClientStream::setConnected(const std::u16string& name, bool connected)
{
    {
        std::lock_guard lock(stateMutex_);
        if (!name.empty())
            remoteName_ = name;
        if (connected_ && connected)
            return;
        connected_ = connected;
        state_ = connected ? kStateConnected : kStateAwaiting;
        statusText_ = connected ? u"AirPlay connected: " + remoteName_ : std::u16string(u"AirPlay disconnected");
    }
    if (connected)
        return;
    {
        std::lock_guard lock(stateMutex_);
        latestFrame_.reset();
        width_ = height_ = mirrorState_ = 0;
        fps_ = latencyMs_ = 0.0;
        audioSampleRate_ = audioChannels_ = 0;
    }
    // The host's volume belongs to the connection that ended; the next one starts at full stream
    // volume.
    streamVolume_ = 1.0f;
    // Called with stateMutex_ released, because stopAudio() takes audioMutex_, which comes first
    // in the lock order.
    stopAudio();
}

// An empty field means "not given" and keeps the earlier value. The model is copied so that the
// catalogue lookup and the logging run without the lock.
void WirelessClientStream::setMetadata(const std::u16string& model, const std::u16string& osVersion)
{
    std::u16string storedModel;
    {
        std::lock_guard lock(stateMutex_);
        if (!model.empty())
            model_ = model;
        if (!osVersion.empty())
            osVersion_ = osVersion;
        storedModel = model_;
    }
    if (const AppleModelInfo* info = findAppleModel(storedModel))
        diagnostics::log(fmt::format("wireless_display_catalog model={} panel={}x{} long_edge={}", utf8(storedModel),
                                     info->nativeWidth, info->nativeHeight, info->nativeHeight));
}

void WirelessClientStream::setMirrorState(std::uint32_t state)
{
    std::lock_guard lock(stateMutex_);
    if (!connected_)
        return;
    mirrorState_ = state;
    // With a picture at hand the state stays streaming even when paused; only the text tells the
    // difference.
    if (latestFrame_)
        state_ = kStateStreaming;
    statusText_ = state == 0 ? u"Wireless mirroring" : state == 1 ? u"AirPlay video paused" : u"AirPlay video reconnecting";
    // A new window starts here so that the time spent paused does not pull down the next frame
    // rate.
    fpsWindowStart_ = nowNanoseconds();
    fpsWindowFrames_ = frames_;
    fps_ = 0.0;
}

// Only logs. In this message pitchY and pitchU carry the source width and height, not strides, and
// a value outside 1..16384 drops the whole message.
void WirelessClientStream::setGeometry(const HubMessageHeader& header)
{
    if (!inGeometryRange(header.width) || !inGeometryRange(header.height) || !inGeometryRange(header.pitchY)
        || !inGeometryRange(header.pitchU))
        return;
    if (!isConnected())
        return;
    diagnostics::log(fmt::format("wireless_geometry device_fp={} source={}x{} output={}x{}", deviceFingerprint_,
                                 std::uint32_t{header.pitchY}, std::uint32_t{header.pitchU}, std::uint32_t{header.width}, std::uint32_t{header.height}));
}

void WirelessClientStream::setStreamVolume(float volume)
{
    streamVolume_ = volume;
    std::lock_guard audio(audioMutex_);
    applyRendererVolumeLocked();
}

// The caller holds stateMutex_, which guards model_. A panel matches in either orientation: a
// 1000x2000 panel matches a decoded 2000x1000 picture, logged as landscape. An unknown model is
// logged as panel 0x0 without a match.
void WirelessClientStream::logResolution(std::uint32_t width, std::uint32_t height)
{
    const AppleModelInfo* info = findAppleModel(model_);
    const std::uint32_t panelWidth = info ? info->nativeWidth : 0;
    const std::uint32_t panelHeight = info ? info->nativeHeight : 0;
    const bool match = info
        && ((panelWidth == width && panelHeight == height) || (panelWidth == height && panelHeight == width));
    diagnostics::log(fmt::format("wireless_resolution model={} panel={}x{} decoded={}x{} panel_pixels={} orientation={}",
                                 utf8(model_), panelWidth, panelHeight, width, height, match ? "true" : "false",
                                 width > height ? "landscape" : "portrait"));
}

void WirelessClientStream::publishVideoFrame(const HubMessageHeader& header, std::span<const std::uint8_t> payload)
{
    // Taken before the conversion, so that the latency figure includes the conversion and the wait
    // for the lock.
    const std::int64_t arrival = nowNanoseconds();
    auto frame = std::make_shared<media::DecodedFrame>();
    std::uint32_t stride = 0;
    // Converting into a private buffer before locking keeps status readers from waiting for it.
    if (!convertI420ToNv12(header, payload, frame->bytes, stride)) {
        std::lock_guard lock(stateMutex_);
        // Only the first rejected frame is logged, so a sender with a bad format does not flood
        // the log; the later ones are just counted.
        if (rejectedVideoFrames_++ == 0)
            diagnostics::log(fmt::format("wireless_video rejected device_fp={} size={}x{}", deviceFingerprint_,
                                         std::uint32_t{header.width}, std::uint32_t{header.height}));
        return;
    }
    frame->width = header.width;
    frame->height = header.height;
    frame->stride = static_cast<std::int32_t>(stride);
    frame->pixelFormat = media::PixelFormat::Nv12;
    frame->color.primaries = media::ColorPrimaries::Bt709;
    frame->color.transfer = media::TransferFunction::Bt709;
    frame->color.matrix = media::YcbcrMatrix::Bt709;
    frame->color.range = media::ColorRange::Full;
    frame->arrivalTime = static_cast<std::uint64_t>(arrival);

    std::lock_guard lock(stateMutex_);
    if (!connected_)
        return;
    // In units of 100 ns since timingBase_: a frame arriving 250 ms after it gets 250,000,000 /
    // 100 = 2,500,000.
    frame->timestamp = (arrival - timingBase_) / 100;
    const bool changed = width_ != 0 && height_ != 0 && (width_ != header.width || height_ != header.height);
    if (frames_ == 0 || changed)
        logResolution(header.width, header.height);
    // A rotation or new size starts a new frame-rate window, so that the rate does not span two
    // formats.
    if (changed) {
        fpsWindowFrames_ = frames_;
        fpsWindowStart_ = arrival;
        diagnostics::log(fmt::format("wireless_video format_changed device_fp={} from={}x{} to={}x{}",
                                     deviceFingerprint_, width_, height_, std::uint32_t{header.width}, std::uint32_t{header.height}));
    }
    // Read now, because frame is null after the move below.
    const std::size_t imageBytes = frame->bytes.size();
    // Readers that still hold the previous picture keep it alive through their own pointers, and
    // the published one is const.
    latestFrame_ = std::move(frame);
    state_ = kStateStreaming;
    statusText_ = u"Wireless mirroring";
    // A picture that arrives ends a paused or reconnecting state without waiting for a mirror
    // state message.
    mirrorState_ = 0;
    width_ = header.width;
    height_ = header.height;
    ++frames_;
    // For example, 15 frames in 500 ms give 15 / 0.5 = 30 fps. Until the window is full, fps_
    // keeps its last value.
    if (const std::int64_t elapsed = arrival - fpsWindowStart_; elapsed >= kFpsWindowNs) {
        fps_ = static_cast<double>(frames_ - fpsWindowFrames_) / (static_cast<double>(elapsed) / 1e9);
        fpsWindowFrames_ = frames_;
        fpsWindowStart_ = arrival;
    }
    latencyMs_ = static_cast<double>(nowNanoseconds() - arrival) / 1e6;
    if (frames_ == 1)
        diagnostics::log(fmt::format("wireless_video published device_fp={} size={}x{} stride={} bytes={}",
                                     deviceFingerprint_, std::uint32_t{header.width}, std::uint32_t{header.height}, stride, imageBytes));
}

void WirelessClientStream::pushAudioFrame(const HubMessageHeader& header, std::span<const std::uint8_t> payload)
{
    {
        std::lock_guard lock(stateMutex_);
        if (!connected_)
            return;
        state_ = kStateStreaming;
        // While paused or reconnecting, the text set by setMirrorState() stays. Otherwise, sound
        // without any picture size is taken for music.
        if (mirrorState_ == 0)
            statusText_ = width_ != 0 && height_ != 0 ? u"Wireless mirroring" : u"AirPlay music streaming";
        ++audioPackets_;
        audioSampleRate_ = header.sampleRate;
        audioChannels_ = header.channels;
        // Without a session the packet is counted but neither queued nor played.
        if (sessionCount_ == 0)
            return;
    }
    std::lock_guard audio(audioMutex_);
    {
        // Checked again, as the sender may have disconnected or the last session left between the
        // two locks. Both change the state before they call stopAudio(), so either this check sees
        // it, or stopAudio() waits for audioMutex_ and clears what is queued here.
        std::lock_guard lock(stateMutex_);
        if (!connected_ || sessionCount_ == 0)
            return;
    }
    auto packet = std::make_shared<AudioPacket>();
    packet->sequence = ++audioSequence_;
    packet->sampleRate = header.sampleRate;
    packet->channels = header.channels;
    packet->bitsPerSample = 16;
    packet->bytes.assign(payload.begin(), payload.end());
    audioQueue_.push_back(std::move(packet));
    // A slow reader loses the oldest packets and can tell from a gap in the sequence numbers.
    while (audioQueue_.size() > kAudioQueueLimit)
        audioQueue_.pop_front();

    const bool sameFormat = header.sampleRate == rendererSampleRate_ && header.channels == rendererChannels_
        && header.bitsPerSample == rendererBits_;
    // A format that failed is not tried again for each packet. A different format, or stopAudio(),
    // which zeroes the remembered one, allows a new attempt.
    if (sameFormat && !renderer_ && audioPlaybackDisabled_)
        return;
    if (!sameFormat || !renderer_) {
        // The old renderer goes before the new one is made, so the two do not exist side by side.
        renderer_.reset();
        audioPlaybackDisabled_ = false;
        rendererSampleRate_ = header.sampleRate;
        rendererChannels_ = header.channels;
        rendererBits_ = header.bitsPerSample;
        media::AudioStreamBasicDescription format;
        format.sampleRate = static_cast<double>(header.sampleRate);
        format.formatId = kLinearPcm;
        format.formatFlags = kPackedFlag;
        // Two bytes per 16-bit sample: stereo takes 4 bytes per frame, and a packet is one frame.
        format.bytesPerPacket = 2u * header.channels;
        format.framesPerPacket = 1;
        format.bytesPerFrame = 2u * header.channels;
        format.channelsPerFrame = header.channels;
        format.bitsPerChannel = 16;
        // A failure stops only the local playback; the packet is already queued for the sessions.
        try {
            renderer_ = rendererFactory_(format, audioEnabled_, effectiveVolume());
        } catch (const std::exception& error) {
            audioPlaybackDisabled_ = true;
            diagnostics::log(fmt::format("wireless audio playback disabled for device_fp={}: {}", deviceFingerprint_,
                                         error.what()));
        }
    }
    if (renderer_)
        renderer_->enqueue(payload);
}

// Volume, mute and the frame-rate limit exist once per stream, so the newest session's settings
// apply to the sessions already attached as well.
void WirelessClientStream::addSession(const CaptureSessionSettings& settings)
{
    {
        std::lock_guard lock(stateMutex_);
        const std::uint32_t previous = sessionCount_++;
        if (!connected_ || !latestFrame_) {
            state_ = connected_ ? kStateConnected : kStateAwaiting;
            statusText_ = connected_ ? u"AirPlay connected: " + remoteName_ : std::u16string(u"Waiting for AirPlay device");
        }
        // The first session starts with a new time base and frame-rate window. The counters
        // restart only when no picture is held, so they still fit a picture that is.
        if (previous == 0) {
            if (!latestFrame_) {
                width_ = height_ = 0;
                fps_ = latencyMs_ = 0.0;
                frames_ = audioPackets_ = 0;
                audioSampleRate_ = audioChannels_ = 0;
            }
            timingBase_ = fpsWindowStart_ = nowNanoseconds();
            fpsWindowFrames_ = frames_;
        }
    }
    renderFpsLimit_ = settings.renderFpsLimit;
    // A volume that is NaN or infinite leaves the current one in place.
    if (std::isfinite(settings.volume)) {
        volume_ = clampUnit(settings.volume);
        std::lock_guard audio(audioMutex_);
        applyRendererVolumeLocked();
    }
    setAudioEnabled(settings.playAudio != 0);
}

void WirelessClientStream::removeSession()
{
    bool none = false;
    {
        std::lock_guard lock(stateMutex_);
        // The check keeps a surplus call from wrapping the unsigned count round to a huge number.
        if (sessionCount_ > 0)
            --sessionCount_;
        none = sessionCount_ == 0;
    }
    if (none)
        stopAudio();
}

void WirelessClientStream::stopAudio()
{
    // Declared outside the locked block so that the renderer is destroyed after audioMutex_ is
    // released; its destructor then holds up no one waiting for that lock.
    std::unique_ptr<WirelessAudioRenderer> renderer;
    {
        std::lock_guard audio(audioMutex_);
        renderer = std::move(renderer_);
        // audioSequence_ is not reset, so a reader's last sequence number stays valid when sound
        // starts again.
        audioQueue_.clear();
        rendererSampleRate_ = 0;
        rendererChannels_ = rendererBits_ = 0;
        audioPlaybackDisabled_ = false;
    }
}

CaptureSessionStatus WirelessClientStream::status()
{
    std::lock_guard lock(stateMutex_);
    CaptureSessionStatus status;
    status.state = state_;
    status.width = width_;
    status.height = height_;
    status.framesPerSecond = fps_;
    status.latencyMs = latencyMs_;
    status.videoFrames = frames_;
    status.audioPackets = audioPackets_;
    status.audioSampleRate = audioSampleRate_;
    status.audioChannels = audioChannels_;
    status.message = statusText_;
    return status;
}

std::shared_ptr<const media::DecodedFrame> WirelessClientStream::latestVideoFrame()
{
    std::lock_guard lock(stateMutex_);
    return latestFrame_;
}

std::uint64_t WirelessClientStream::latestVideoTimestamp()
{
    std::lock_guard lock(stateMutex_);
    return latestFrame_ ? static_cast<std::uint64_t>(latestFrame_->timestamp) : 0;
}

// The queue is in rising sequence order, so the first match is the oldest unread packet. With
// 45..300 queued, an `after` of 10 gives 45, and 300 gives null. Sequences start at 1, so 0 asks
// for the oldest packet.
std::shared_ptr<AudioPacket> WirelessClientStream::nextAudioPacket(std::uint64_t after)
{
    std::lock_guard audio(audioMutex_);
    for (const auto& packet : audioQueue_)
        if (packet->sequence > after)
            return packet;
    return nullptr;
}

void WirelessClientStream::setAudioEnabled(bool enabled)
{
    // Stored before the lock: a renderer being made in pushAudioFrame() either reads the new value
    // or gets it through setEnabled() below.
    audioEnabled_ = enabled;
    std::lock_guard audio(audioMutex_);
    if (renderer_)
        renderer_->setEnabled(enabled);
}

void WirelessClientStream::setVolume(float volume)
{
    if (!std::isfinite(volume))
        return;
    volume_ = clampUnit(volume);
    std::lock_guard audio(audioMutex_);
    applyRendererVolumeLocked();
}

// The session's volume scales the host's: 0.5 and 0.5 give 0.25.
float WirelessClientStream::effectiveVolume() const
{
    return clampUnit(volume_ * streamVolume_);
}

// The caller holds audioMutex_, which guards renderer_. Without a renderer nothing is lost, as the
// next one is made with effectiveVolume().
void WirelessClientStream::applyRendererVolumeLocked()
{
    if (renderer_)
        renderer_->setVolume(effectiveVolume());
}

} // namespace capture
