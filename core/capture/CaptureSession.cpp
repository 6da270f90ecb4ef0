/*
 * Holds the state of one capture session that several threads share, and controls the life of its
 * run thread. The run thread writes status, frames and connection hooks, while callers read
 * snapshots and change settings. Separate mutexes guard status with the latest frame, audio, and
 * the abort hook; single values such as the frame limit are stored and loaded without a lock.
 * Stopping follows a fixed order: request the stop, interrupt the connection, join, then settle
 * the final state.
 */
#include "capture/CaptureSession.h"

#include "capture/UsbCaptureToken.h"
#include "log/DiagnosticLog.h"
#include "media/DecodedFrame.h"
#include "media/DecoderPolicy.h"
#include "media/WasapiRenderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace capture {
namespace {

// Puts both sizes into one value, so a reader can never get the width of one store with the height
// of another. 1206x2622 becomes 0x000004B600000A3E. The cast must come before the shift, as
// shifting a 32-bit value by 32 is undefined.
constexpr std::uint64_t packSize(std::uint32_t width, std::uint32_t height)
{
    return (static_cast<std::uint64_t>(width) << 32) | height;
}

float clampVolume(float volume)
{
    return std::clamp(volume, 0.0f, 1.0f);
}

float initialVolume(float volume)
{
    return std::isfinite(volume) ? clampVolume(volume) : 1.0f;
}

} // namespace

CaptureSession::CaptureSession(std::string udid, const CaptureSessionSettings& settings, std::u16string productType)
    : CaptureSession(std::move(udid), settings, std::move(productType), machineCaptureUsbServices())
{
}

CaptureSession::CaptureSession(std::string udid, const CaptureSessionSettings& settings, std::u16string productType,
                               CaptureUsbServices services)
    : udid_(std::move(udid)),
      settings_(settings),
      productType_(std::move(productType)),
      services_(std::move(services)),
      nativeSize_(packSize(1206, 2622)),
      inspection_(std::make_unique<std::optional<transport::UsbDeviceIdentity>>()),
      renderFpsLimit_(settings.renderFpsLimit),
      audioEnabled_(settings.playAudio != 0),
      volume_(initialVolume(settings.volume)),
      decoderSwitch_(settings.decoderPolicy)
{
    // The run dereferences this pointer without a check, so it must be set before a run can start.
    if (!services_.clock)
        services_.clock = &platform::systemClock();
}

CaptureSession::~CaptureSession()
{
    // The run thread uses the members below, so it has to be finished before they are taken apart.
    stopInternal();
    std::unique_ptr<media::WasapiRenderer> renderer;
    {
        std::lock_guard lock(audioMutex_);
        audioQueue_.clear();
        // Moved out under the lock and destroyed after it, so the renderer's shutdown does not run
        // while audioMutex_ is held.
        renderer = std::move(audioRenderer_);
    }
    renderer.reset();
}

void CaptureSession::stop()
{
    stopInternal();
}

void CaptureSession::stopInternal()
{
    // After a join the thread is no longer joinable, so a second call, such as the destructor
    // after stop(), skips this part.
    if (runThread_.joinable()) {
        std::uint32_t firstState = static_cast<std::uint32_t>(CaptureSessionState::Idle);
        // Status updates are secondary here: an exception from them must not prevent the join.
        try {
            firstState = status().state;
            // A failure that is already shown stays visible and is not replaced by the stopping
            // message.
            if (firstState != static_cast<std::uint32_t>(CaptureSessionState::Failed))
                setState(CaptureSessionState::Stopping, u"正在停止投屏");
        } catch (...) {
        }
        runThread_.request_stop();
        {
            // Calling the hook under the lock means clearAbortHook() cannot return while it runs,
            // so the connection it points to stays alive. The lock is released before the join,
            // because the run thread needs it during its own teardown and both would otherwise
            // wait forever.
            std::lock_guard lock(connectionMutex_);
            if (abortHook_)
                abortHook_();
        }
        runThread_.join();
        try {
            // Read again because the thread may have set its own final state. Stopped is left
            // alone too, since it can carry the failure fields of an unconfirmed restore, which
            // setState would clear.
            const std::uint32_t secondState = status().state;
            if (firstState != static_cast<std::uint32_t>(CaptureSessionState::Failed) &&
                secondState != static_cast<std::uint32_t>(CaptureSessionState::Stopped) &&
                secondState != static_cast<std::uint32_t>(CaptureSessionState::Failed))
                setState(CaptureSessionState::Stopped, u"投屏已停止");
        } catch (...) {
        }
    }
    {
        std::lock_guard lock(statusMutex_);
        latestFrame_.reset();
    }
    releaseUsbToken();
}

CaptureSessionStatus CaptureSession::status()
{
    std::lock_guard lock(statusMutex_);
    return status_;
}

std::uint64_t CaptureSession::latestVideoTimestamp()
{
    std::lock_guard lock(statusMutex_);
    return latestFrame_ ? latestFrame_->timestamp : 0;
}

std::shared_ptr<const media::DecodedFrame> CaptureSession::latestFrame()
{
    std::lock_guard lock(statusMutex_);
    return latestFrame_;
}

std::shared_ptr<const media::DecodedFrame> CaptureSession::latestFrameForPreview()
{
    return latestFrame();
}

// Lets a reader poll by passing the last sequence it received. With 5, 6 and 7 queued, 5 returns
// packet 6 and 7 returns null. The first match is returned, so the queue must be in ascending
// order.
std::shared_ptr<AudioPacket> CaptureSession::nextAudioPacket(std::uint64_t after)
{
    std::lock_guard lock(audioMutex_);
    for (const auto& packet : audioQueue_)
        if (packet->sequence > after)
            return packet;
    return nullptr;
}

void CaptureSession::setAudioEnabled(bool enabled)
{
    audioEnabled_.store(enabled);
    std::lock_guard lock(audioMutex_);
    if (audioRenderer_)
        audioRenderer_->setEnabled(enabled);
    diagnostics::log(fmt::format("audio playback_enabled={}", enabled));
}

void CaptureSession::setAudioVolume(float volume)
{
    // Unlike at construction, a non-finite value is ignored and the current volume stays.
    if (!std::isfinite(volume))
        return;
    const float clamped = clampVolume(volume);
    volume_.store(clamped);
    std::lock_guard lock(audioMutex_);
    if (audioRenderer_)
        audioRenderer_->setVolume(clamped);
    diagnostics::log(fmt::format("audio volume={:.3f}", clamped));
}

void CaptureSession::setRenderFpsLimit(std::uint32_t framesPerSecond)
{
    renderFpsLimit_.store(framesPerSecond);
    diagnostics::log(fmt::format("video render_fps_limit={}", framesPerSecond));
}

std::uint32_t CaptureSession::renderFpsLimit()
{
    return renderFpsLimit_.load();
}

void CaptureSession::requestDecoderPolicy(std::uint8_t policy)
{
    const auto change = decoderSwitch_.request(policy);
    if (!change)
        return;
    diagnostics::log(fmt::format("video_worker decoder_switch requested from={} to={} generation={}",
                                 media::decoderPolicyName(static_cast<media::DecoderPolicy>(change->from.policy)),
                                 media::decoderPolicyName(static_cast<media::DecoderPolicy>(change->to.policy)),
                                 change->to.generation));
}

DecoderSwitchStatus CaptureSession::decoderSwitchStatus()
{
    return decoderSwitch_.status();
}

void CaptureSession::reservedHook() {}

void CaptureSession::setState(CaptureSessionState state, std::u16string message)
{
    std::lock_guard lock(statusMutex_);
    // The protected-content flag has meaning only while streaming, so any other state clears it.
    if (state != CaptureSessionState::Streaming)
        protectedContent_ = false;
    status_.state = static_cast<std::uint32_t>(state);
    // Moving to any state but Failed wipes the failure fields. A call with Stopped after
    // setError() would therefore erase the error.
    if (state != CaptureSessionState::Failed) {
        status_.failureKind = 0;
        status_.failureStage = 0;
        status_.errorCode = 0;
    }
    status_.message = std::move(message);
}

void CaptureSession::setError(CaptureFailureKind kind, CaptureFailureStage stage, std::int32_t errorCode,
                              std::u16string message)
{
    std::lock_guard lock(statusMutex_);
    protectedContent_ = false;
    status_.state = static_cast<std::uint32_t>(CaptureSessionState::Failed);
    status_.failureKind = static_cast<std::uint32_t>(kind);
    status_.failureStage = static_cast<std::uint32_t>(stage);
    status_.errorCode = errorCode;
    status_.message = std::move(message);
}

// The callback runs with statusMutex_ held, so all its changes become visible together. It should
// be short and must not call status(), setState() or setError(), which take the same lock.
void CaptureSession::updateStatus(
    const std::function<void(CaptureSessionStatus&, std::shared_ptr<const media::DecodedFrame>&, bool&)>& update)
{
    std::lock_guard lock(statusMutex_);
    update(status_, latestFrame_, protectedContent_);
}

void CaptureSession::acquireUsbToken()
{
    acquireUsbCaptureToken(tokenHeld_);
}

void CaptureSession::releaseUsbToken()
{
    releaseUsbCaptureToken(tokenHeld_);
}

void CaptureSession::setAbortHook(std::function<void()> hook)
{
    std::lock_guard lock(connectionMutex_);
    abortHook_ = std::move(hook);
}

// The hook is moved out and destroyed after the lock is released. The explicit null is needed
// because a moved-from std::function has an unspecified value, and stopInternal() tests it.
void CaptureSession::clearAbortHook()
{
    std::function<void()> hook;
    {
        std::lock_guard lock(connectionMutex_);
        hook = std::move(abortHook_);
        abortHook_ = nullptr;
    }
}

void CaptureSession::withConnectionLock(const std::function<void()>& action)
{
    std::lock_guard lock(connectionMutex_);
    action();
}

void CaptureSession::storeNativeSize(std::uint32_t width, std::uint32_t height)
{
    nativeSize_.store(packSize(width, height));
}

std::pair<std::uint32_t, std::uint32_t> CaptureSession::nativeSize() const
{
    const std::uint64_t packed = nativeSize_.load();
    return {static_cast<std::uint32_t>(packed >> 32), static_cast<std::uint32_t>(packed & 0xFFFFFFFFu)};
}

// A case-sensitive prefix test: u"iPad14,3" matches, while u"iPhone15,2" and an empty type do not.
bool isIpadProductType(std::u16string_view productType)
{
    return productType.starts_with(u"iPad");
}

} // namespace capture
