#pragma once
// A mirroring session on one AirPlay sender of the hub, so that the session exports treat a
// wireless session like a wired one.
#include "capture/ICaptureSession.h"

#include <memory>
#include <mutex>
#include <string>

namespace capture {

class WirelessClientStream;
class WirelessReceiverHub;

class WirelessCaptureSession final : public ICaptureSession {
public:
    // `deviceId` without the "airplay://" prefix.
    WirelessCaptureSession(std::shared_ptr<WirelessReceiverHub> hub, std::u16string deviceId,
                           CaptureSessionSettings settings);
    ~WirelessCaptureSession() override;

    // Attaches the session to its sender; throws when it is already attached, when there is no
    // hub or when the sender is no longer connected.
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
    void reservedHook() override {}

private:
    std::shared_ptr<WirelessClientStream> attachedStream();
    // Changes the kept settings; the attached stream, if any, takes the change too.
    template <typename Update>
    std::shared_ptr<WirelessClientStream> updateSettings(Update update);

    std::shared_ptr<WirelessReceiverHub> hub_;
    const std::u16string deviceId_;
    std::mutex mutex_; // guards stream_ and settings_
    std::shared_ptr<WirelessClientStream> stream_;
    CaptureSessionSettings settings_;
};

} // namespace capture
