#pragma once
// One AirPlay sender of the wireless receiver hub: its identity and connection state, its newest
// picture (converted to NV12), its frame-rate and latency figures, its queued audio packets and
// the renderer that plays its sound while at least one session is attached.
//
// Lock order: audioMutex before stateMutex; the hub's clients mutex before either.
#include "HubProtocol.h"
#include "capture/ICaptureSession.h"
#include "wireless/WirelessAudioRenderer.h"

#include "platform/clock.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace media {
struct DecodedFrame;
}

namespace capture {

struct WirelessClientInfo {
    std::u16string deviceId;
    std::u16string remoteName;
    std::u16string model;
    std::u16string osVersion;
};

class WirelessClientStream {
public:
    static constexpr std::size_t kAudioQueueLimit = 256;

    WirelessClientStream(std::u16string deviceId, std::u16string remoteName, platform::Clock& clock,
                         WirelessAudioRendererFactory rendererFactory);
    ~WirelessClientStream();
    WirelessClientStream(const WirelessClientStream&) = delete;
    WirelessClientStream& operator=(const WirelessClientStream&) = delete;

    const std::u16string& deviceId() const { return deviceId_; }
    bool isConnected();
    std::u16string remoteName();
    WirelessClientInfo identity();

    // Connection changes; a disconnect also drops the picture, the figures and the sound.
    void setConnected(const std::u16string& name, bool connected);
    void setMetadata(const std::u16string& model, const std::u16string& osVersion);
    // MirrorState 0 mirroring, 1 paused, 2 reconnecting; ignored while not connected.
    void setMirrorState(std::uint32_t state);
    void setGeometry(const HubMessageHeader& header);
    // The host's volume for this sender's mirrored sound.
    void setStreamVolume(float volume);

    void publishVideoFrame(const HubMessageHeader& header, std::span<const std::uint8_t> payload);
    // The caller has checked the format (16-bit PCM, 1..8 channels, 8..192 kHz, whole frames).
    void pushAudioFrame(const HubMessageHeader& header, std::span<const std::uint8_t> payload);

    void addSession(const CaptureSessionSettings& settings);
    void removeSession();
    void stopAudio();

    CaptureSessionStatus status();
    std::shared_ptr<const media::DecodedFrame> latestVideoFrame();
    std::uint64_t latestVideoTimestamp();
    std::shared_ptr<AudioPacket> nextAudioPacket(std::uint64_t after);
    void setAudioEnabled(bool enabled);
    void setVolume(float volume);
    float effectiveVolume() const;
    void setRenderFpsLimit(std::uint32_t framesPerSecond) { renderFpsLimit_ = framesPerSecond; }
    std::uint32_t renderFpsLimit() const { return renderFpsLimit_; }

private:
    std::int64_t nowNanoseconds() const;
    void logResolution(std::uint32_t width, std::uint32_t height);
    void applyRendererVolumeLocked();

    const std::u16string deviceId_;
    const std::string deviceFingerprint_;
    platform::Clock& clock_;
    const WirelessAudioRendererFactory rendererFactory_;

    std::mutex stateMutex_;
    std::u16string remoteName_;
    std::u16string model_;
    std::u16string osVersion_;
    bool connected_ = false;
    std::uint32_t mirrorState_ = 0;
    std::uint32_t sessionCount_ = 0;
    std::uint32_t state_ = static_cast<std::uint32_t>(CaptureSessionState::AwaitingReconnect);
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    double fps_ = 0.0;
    double latencyMs_ = 0.0;
    std::uint64_t frames_ = 0;
    std::uint64_t audioPackets_ = 0;
    std::uint32_t audioSampleRate_ = 0;
    std::uint32_t audioChannels_ = 0;
    std::u16string statusText_ = u"AirPlay client discovered";
    std::shared_ptr<const media::DecodedFrame> latestFrame_;
    std::int64_t timingBase_ = 0;
    std::int64_t fpsWindowStart_ = 0;
    std::uint64_t fpsWindowFrames_ = 0;
    std::uint64_t rejectedVideoFrames_ = 0;

    std::atomic<std::uint32_t> renderFpsLimit_{60};
    std::atomic<bool> audioEnabled_{true};
    std::atomic<float> volume_{1.0f};
    std::atomic<float> streamVolume_{1.0f};

    std::mutex audioMutex_;
    std::unique_ptr<WirelessAudioRenderer> renderer_;
    std::deque<std::shared_ptr<AudioPacket>> audioQueue_;
    std::uint64_t audioSequence_ = 0;
    std::uint32_t rendererSampleRate_ = 0;
    std::uint16_t rendererChannels_ = 0;
    std::uint16_t rendererBits_ = 0;
    bool audioPlaybackDisabled_ = false;
};

} // namespace capture
