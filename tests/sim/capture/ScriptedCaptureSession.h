#pragma once
// A stand-in for the wired capture session behind the C interface's session factory. It keeps
// the session's contract (states, the USB capture token while it "switches" the phone, latest
// frame dropped at stop, a bounded audio queue) and either plays a synthetic stream on a thread
// of its own or is fed frames and packets by a test.
#include "capture/ICaptureSession.h"
#include "media/DecodedFrame.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tavrin::sim {

struct CaptureScript {
    std::string startError;          // non-empty: start throws this message
    bool play = false;               // stream synthetic frames and audio from a thread
    std::uint32_t activationMs = 0;  // time spent in state 1 holding the USB capture token
    std::uint32_t frameIntervalMs = 16;
    std::uint32_t frameIntervalUs = 0; // when set, in place of frameIntervalMs
    std::uint32_t width = 320;
    std::uint32_t height = 240;
    // The status stop leaves behind.
    std::uint32_t finalState = 6;
    std::uint32_t finalFailureStage = 0;
    std::int32_t finalErrorCode = 0;
    std::u16string finalMessage = u"Stopped";
};

class ScriptedCaptureSession final : public capture::ICaptureSession {
public:
    ScriptedCaptureSession(std::string udid, capture::CaptureSessionSettings settings, std::u16string productType,
                           CaptureScript script);
    ~ScriptedCaptureSession() override;

    void start();

    void stop() override;
    capture::CaptureSessionStatus status() override;
    std::uint64_t latestVideoTimestamp() override;
    std::shared_ptr<const media::DecodedFrame> latestFrame() override;
    std::shared_ptr<const media::DecodedFrame> latestFrameForPreview() override;
    std::shared_ptr<capture::AudioPacket> nextAudioPacket(std::uint64_t after) override;
    void setAudioEnabled(bool enabled) override;
    void setAudioVolume(float volume) override;
    void setRenderFpsLimit(std::uint32_t framesPerSecond) override;
    std::uint32_t renderFpsLimit() override;
    void requestDecoderPolicy(std::uint8_t policy) override;
    capture::DecoderSwitchStatus decoderSwitchStatus() override;
    void reservedHook() override {}

    // What a test feeds and reads.
    void publishFrame(std::shared_ptr<const media::DecodedFrame> frame);
    void queueAudio(capture::AudioPacket packet);
    void setStatus(capture::CaptureSessionStatus status);
    const std::string& udid() const { return udid_; }
    const std::u16string& productType() const { return productType_; }
    capture::CaptureSessionSettings settings();
    std::uint32_t stopCalls() const { return stopCalls_; }

private:
    void run();
    void releaseToken();

    const std::string udid_;
    const std::u16string productType_;
    const CaptureScript script_;

    std::mutex mutex_;
    std::condition_variable wake_;
    capture::CaptureSessionSettings settings_;
    capture::CaptureSessionStatus status_;
    std::shared_ptr<const media::DecodedFrame> latest_;
    std::deque<std::shared_ptr<capture::AudioPacket>> audio_;
    std::uint64_t nextSequence_ = 1;
    bool stopping_ = false;
    bool holdsToken_ = false;
    std::atomic<std::uint32_t> stopCalls_{0};
    std::thread runner_;
};

// A synthetic NV12 picture with a padded stride and spare rows after the luma plane, as decoders
// hand them out. Full-range BT.709.
std::shared_ptr<media::DecodedFrame> makeSyntheticNv12Frame(std::uint32_t width, std::uint32_t height,
                                                            std::uint32_t seed, std::int64_t timestamp);

} // namespace tavrin::sim
