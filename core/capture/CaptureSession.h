#pragma once
// The wired (USB) capture session: one mirrored phone. Start chooses a USB backend and starts
// the run thread; the run thread activates the phone's screen-capture configuration, opens the
// bulk endpoints and runs the stream. A session's own mutexes are never held while another
// lock is taken.
#include "capture/CaptureUsbServices.h"
#include "capture/DecoderSwitchState.h"
#include "capture/ICaptureSession.h"
#include "capture/UsbBackend.h"
#include "transport/UsbDeviceIdentity.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>

namespace media {
class WasapiRenderer;
struct AudioStreamBasicDescription;
} // namespace media

namespace capture {

inline constexpr std::size_t AudioPacketQueueLimit = 256;

class CaptureSession final : public ICaptureSession {
public:
    CaptureSession(std::string udid, const CaptureSessionSettings& settings, std::u16string productType);
    CaptureSession(std::string udid, const CaptureSessionSettings& settings, std::u16string productType,
                   CaptureUsbServices services);
    ~CaptureSession() override;
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Takes the USB capture token (waiting while another holder has it), picks the first
    // backend that sees and opens the phone and starts the run thread. Throws with a readable
    // text, giving the token back, when it cannot; a second start fails.
    void start();

    void stop() override;
    CaptureSessionStatus status() override;
    std::uint64_t latestVideoTimestamp() override;
    std::shared_ptr<const media::DecodedFrame> latestFrame() override;
    std::shared_ptr<const media::DecodedFrame> latestFrameForPreview() override;
    std::shared_ptr<AudioPacket> nextAudioPacket(std::uint64_t after) override;
    void setAudioEnabled(bool enabled) override;
    void setAudioVolume(float volume) override;
    void setRenderFpsLimit(std::uint32_t framesPerSecond) override;
    std::uint32_t renderFpsLimit() override;
    void requestDecoderPolicy(std::uint8_t policy) override;
    DecoderSwitchStatus decoderSwitchStatus() override;
    void reservedHook() override;

    // --- Used by the run thread and the video worker. ---
    void setState(CaptureSessionState state, std::u16string message);
    void setError(CaptureFailureKind kind, CaptureFailureStage stage, std::int32_t errorCode, std::u16string message);
    // Runs `update` on the status record and the latest frame under the status mutex.
    void updateStatus(const std::function<void(CaptureSessionStatus&, std::shared_ptr<const media::DecodedFrame>&,
                                               bool& protectedContent)>& update);

    void acquireUsbToken();
    void releaseUsbToken();
    bool holdsUsbToken() const { return tokenHeld_.load(); }

    // Under the connection mutex: the function that breaks the open connection's transfers.
    void setAbortHook(std::function<void()> hook);
    void clearAbortHook();
    // Runs `action` under the connection mutex (the run loop's quiesce).
    void withConnectionLock(const std::function<void()>& action);

    // One audio payload of the stream: queued as a packet when its format is playable, and
    // played unless `outputDisabled` (this run's renderer failed once; set here when it does).
    void handleAudioPayload(const media::AudioStreamBasicDescription& format, std::span<const std::uint8_t> bytes,
                            bool& outputDisabled);
    // Fast reconnect and end of run: the queue is emptied and the renderer destroyed; the
    // sequence counter keeps counting.
    void resetAudioOutput();
    std::size_t queuedAudioPackets();
    bool hasAudioRenderer();

    DecoderSwitchState& decoderSwitch() { return decoderSwitch_; }
    bool audioEnabled() const { return audioEnabled_.load(); }
    float audioVolume() const { return volume_.load(); }

    const std::string& udid() const { return udid_; }
    const CaptureSessionSettings& settings() const { return settings_; }
    const std::u16string& productType() const { return productType_; }
    const CaptureUsbServices& services() const { return services_; }
    UsbBackend backend() const { return backend_; }
    const std::optional<transport::UsbDeviceIdentity>& inspection() const { return *inspection_; }
    void storeNativeSize(std::uint32_t width, std::uint32_t height);
    std::pair<std::uint32_t, std::uint32_t> nativeSize() const;

private:
    // The run thread's body: activation and endpoint open, then the stream loop.
    void run(std::stop_token stop);
    void stopInternal();

    std::string udid_;
    CaptureSessionSettings settings_;
    std::u16string productType_;
    CaptureUsbServices services_;
    std::atomic<std::uint64_t> nativeSize_;

    std::mutex statusMutex_;
    CaptureSessionStatus status_;
    std::shared_ptr<const media::DecodedFrame> latestFrame_;

    std::jthread runThread_;

    std::mutex connectionMutex_;
    std::function<void()> abortHook_;

    UsbBackend backend_ = UsbBackend::Libusb1;
    std::unique_ptr<std::optional<transport::UsbDeviceIdentity>> inspection_;

    std::atomic<bool> tokenHeld_{false};

    std::atomic<std::uint32_t> renderFpsLimit_;
    std::atomic<bool> audioEnabled_;
    std::atomic<float> volume_;
    bool protectedContent_ = false; // under the status mutex

    DecoderSwitchState decoderSwitch_;

    std::mutex audioMutex_;
    std::unique_ptr<media::WasapiRenderer> audioRenderer_;
    std::deque<std::shared_ptr<AudioPacket>> audioQueue_;
    std::uint64_t audioSequence_ = 0;
};

// 0 when the product type is not an iPad.
bool isIpadProductType(std::u16string_view productType);

} // namespace capture
