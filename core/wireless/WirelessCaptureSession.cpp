/*
 * Forwards the calls of one capture session to the stream of its sender, which the hub hands over
 * in start() and stop() gives back. Without a stream, the readers answer with a stopped status,
 * zero or null, and the setters only change the kept settings, which the next start() passes on.
 * Most calls copy the stream pointer under mutex_ and use it after unlocking, so a concurrent
 * stop() cannot destroy the stream under them.
 */
#include "wireless/WirelessCaptureSession.h"

#include "media/DecodedFrame.h"
#include "wireless/WirelessClientStream.h"
#include "wireless/WirelessReceiverHub.h"

#include <stdexcept>

namespace capture {

WirelessCaptureSession::WirelessCaptureSession(std::shared_ptr<WirelessReceiverHub> hub, std::u16string deviceId,
                                               CaptureSessionSettings settings)
    : hub_(std::move(hub)), deviceId_(std::move(deviceId)), settings_(settings)
{
}

WirelessCaptureSession::~WirelessCaptureSession()
{
    stop();
}

std::shared_ptr<WirelessClientStream> WirelessCaptureSession::attachedStream()
{
    std::lock_guard lock(mutex_);
    return stream_;
}

// Changing the settings and reading stream_ under one lock leaves no gap for start(): either it
// attaches with the new value, or the caller gets the stream and passes the value on.
template <typename Update>
std::shared_ptr<WirelessClientStream> WirelessCaptureSession::updateSettings(Update update)
{
    std::lock_guard lock(mutex_);
    update(settings_);
    return stream_;
}

void WirelessCaptureSession::start()
{
    std::lock_guard lock(mutex_);
    if (stream_)
        throw std::runtime_error("wireless capture is already running");
    if (!hub_)
        throw std::runtime_error("wireless receiver is unavailable");
    // If attaching throws, stream_ stays null and start() can be called again.
    stream_ = hub_->attachSession(deviceId_, settings_);
}

void WirelessCaptureSession::stop()
{
    std::shared_ptr<WirelessClientStream> stream;
    {
        std::lock_guard lock(mutex_);
        // Moving the pointer out leaves stream_ null, so a second stop(), or the destructor after
        // one, does not remove the session twice. removeSession() then runs without mutex_, as it
        // may have to wait for the audio lock.
        stream = std::move(stream_);
    }
    if (stream)
        stream->removeSession();
}

CaptureSessionStatus WirelessCaptureSession::status()
{
    if (auto stream = attachedStream())
        return stream->status();
    CaptureSessionStatus stopped;
    stopped.state = static_cast<std::uint32_t>(CaptureSessionState::Stopped);
    stopped.message = u"Wireless mirroring stopped";
    return stopped;
}

std::uint64_t WirelessCaptureSession::latestVideoTimestamp()
{
    auto stream = attachedStream();
    return stream ? stream->latestVideoTimestamp() : 0;
}

std::shared_ptr<const media::DecodedFrame> WirelessCaptureSession::latestFrame()
{
    auto stream = attachedStream();
    return stream ? stream->latestVideoFrame() : nullptr;
}

std::shared_ptr<const media::DecodedFrame> WirelessCaptureSession::latestFrameForPreview()
{
    return latestFrame();
}

std::shared_ptr<AudioPacket> WirelessCaptureSession::nextAudioPacket(std::uint64_t after)
{
    auto stream = attachedStream();
    return stream ? stream->nextAudioPacket(after) : nullptr;
}

void WirelessCaptureSession::setAudioEnabled(bool enabled)
{
    if (auto stream = updateSettings([&](CaptureSessionSettings& settings) { settings.playAudio = enabled ? 1 : 0; }))
        stream->setAudioEnabled(enabled);
}

void WirelessCaptureSession::setAudioVolume(float volume)
{
    if (auto stream = updateSettings([&](CaptureSessionSettings& settings) { settings.volume = volume; }))
        stream->setVolume(volume);
}

void WirelessCaptureSession::setRenderFpsLimit(std::uint32_t framesPerSecond)
{
    if (auto stream = updateSettings([&](CaptureSessionSettings& settings) { settings.renderFpsLimit = framesPerSecond; }))
        stream->setRenderFpsLimit(framesPerSecond);
}

std::uint32_t WirelessCaptureSession::renderFpsLimit()
{
    std::lock_guard lock(mutex_);
    // While attached, the stream's value counts, since another session on the same sender may have
    // changed it.
    return stream_ ? stream_->renderFpsLimit() : settings_.renderFpsLimit;
}

void WirelessCaptureSession::requestDecoderPolicy(std::uint8_t policy)
{
    std::lock_guard lock(mutex_);
    settings_.decoderPolicy = policy;
}

DecoderSwitchStatus WirelessCaptureSession::decoderSwitchStatus()
{
    std::lock_guard lock(mutex_);
    DecoderSwitchStatus status;
    // The requested policy is reported as applied at once, with both generations fixed at 1, so a
    // caller waiting for the two to match does not wait.
    status.requestedPolicy = status.appliedPolicy = settings_.decoderPolicy;
    status.requestedGeneration = status.appliedGeneration = 1;
    status.status = 0; // current: a wireless session has no decoder to switch
    return status;
}

} // namespace capture
