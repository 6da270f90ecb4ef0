#pragma once
// The core's view of one mirrored phone. The C interface creates a wired or wireless session and
// from then on polls, stops and destroys it only through this interface; both implementations
// keep the slot order and meanings below. Every operation may be called from any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media {
struct DecodedFrame;
}

namespace capture {

enum class CaptureSessionState : std::uint32_t {
    Idle = 0,
    Activating = 1,
    AwaitingReconnect = 2,
    AwaitingPing = 3,
    Streaming = 4,
    Stopping = 5,
    Stopped = 6,
    Failed = 7,
};

enum class CaptureFailureKind : std::uint32_t {
    None = 0,
    UsbConnection = 1,
    Driver = 3,
    VideoStream = 4,
    InvalidVideoDimensions = 5,
    NoVideoFrames = 6,
    SystemClosed = 7,
    DeviceDisconnected = 8,
    Timeout = 9,
};

enum class CaptureFailureStage : std::uint32_t {
    None = 0,
    UsbActivation = 2,
    DeviceReenumeration = 3,
    InterfaceOpen = 4,
    QuickTimeHandshake = 5,
    VideoStream = 6,
    Decoder = 7,
    SessionTeardown = 8,
};

struct CaptureSessionStatus {
    std::uint32_t state = 0; // a CaptureSessionState value
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double framesPerSecond = 0.0;
    double latencyMs = 0.0;
    std::uint64_t videoFrames = 0;
    std::uint64_t audioPackets = 0;
    std::uint32_t audioSampleRate = 0;
    std::uint32_t audioChannels = 0;
    std::uint32_t failureKind = 0;  // a CaptureFailureKind value
    std::uint32_t failureStage = 0; // a CaptureFailureStage value
    std::int32_t errorCode = 0;
    std::u16string message = u"Idle";
};

struct AudioPacket {
    std::uint64_t sequence = 0; // 1 for a session's first packet
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;
    std::vector<std::uint8_t> bytes; // PCM exactly as received
};

struct DecoderSwitchStatus {
    std::uint8_t requestedPolicy = 0;
    std::uint8_t appliedPolicy = 0;
    std::uint64_t requestedGeneration = 0;
    std::uint64_t appliedGeneration = 0;
    std::uint32_t status = 0;      // 0 current, 1 pending, 2 rejected
    std::uint32_t decoderMode = 0; // 0 unknown, 1 hardware, 2 software
};

// Built by the C interface from the caller's options; handed to both session constructors.
struct CaptureSessionSettings {
    std::uint32_t renderMaxWidth = 0;
    std::uint32_t renderMaxHeight = 0;
    std::uint32_t renderFpsLimit = 60;
    std::uint8_t playAudio = 1;
    float volume = 1.0f;
    std::uint32_t usbRequestWidth = 0;
    std::uint32_t usbRequestHeight = 0;
    std::uint32_t usbProjectionMode = 0; // 0 "demo", 1 "airplay", 2 "vorsa"
    std::uint8_t decoderPolicy = 0;
    std::uint8_t colorPolicy = 1;
    float brightness = 0.0f;
    float contrast = 1.0f;
    float saturation = 1.0f;
    float gamma = 1.0f;
};

class ICaptureSession {
public:
    virtual ~ICaptureSession() = default;

    // Safe to call several times, and on a session that never started.
    virtual void stop() = 0;
    virtual CaptureSessionStatus status() = 0;
    // 100-ns units of the newest decoded frame; 0 while there is none.
    virtual std::uint64_t latestVideoTimestamp() = 0;
    virtual std::shared_ptr<const media::DecodedFrame> latestFrame() = 0;
    virtual std::shared_ptr<const media::DecodedFrame> latestFrameForPreview() = 0;
    // The oldest queued packet whose sequence is greater than `after`.
    virtual std::shared_ptr<AudioPacket> nextAudioPacket(std::uint64_t after) = 0;
    virtual void setAudioEnabled(bool enabled) = 0;
    virtual void setAudioVolume(float volume) = 0;
    virtual void setRenderFpsLimit(std::uint32_t framesPerSecond) = 0;
    virtual std::uint32_t renderFpsLimit() = 0;
    virtual void requestDecoderPolicy(std::uint8_t policy) = 0;
    virtual DecoderSwitchStatus decoderSwitchStatus() = 0;
    virtual void reservedHook() = 0;
};

} // namespace capture
