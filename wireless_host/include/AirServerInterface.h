#pragma once
// What the wireless host and the AirPlay receiver library agree on: the callback object the
// library calls from its own threads, the two frame records it passes, and its two entry points.
// The library is loaded at run time and its entry points are found by g++'s names for the
// declarations below, so the declarations themselves are the contract.
#include <cstddef>
#include <cstdint>

struct AirPlayVideoFrame {
    std::uint8_t reserved[12]; // not read by the host
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t pitchY;
    std::uint32_t pitchU;
    std::uint32_t pitchV;
    std::uint32_t planeYBytes;
    std::uint32_t planeUBytes;
    std::uint32_t planeVBytes;
    std::uint32_t totalBytes;
    const std::uint8_t* data; // I420: the Y plane, then U, then V
};
static_assert(offsetof(AirPlayVideoFrame, width) == 12 && offsetof(AirPlayVideoFrame, totalBytes) == 44
              && offsetof(AirPlayVideoFrame, data) == 48 && sizeof(AirPlayVideoFrame) == 56);

struct AirPlayAudioFrame {
    std::uint8_t reserved[8]; // not read by the host
    std::uint32_t sampleRate;
    std::uint16_t channels;
    std::uint16_t bitsPerSample;
    std::uint32_t byteCount;
    std::uint8_t reserved2[4];
    const std::uint8_t* data; // interleaved PCM
};
static_assert(offsetof(AirPlayAudioFrame, sampleRate) == 8 && offsetof(AirPlayAudioFrame, channels) == 12
              && offsetof(AirPlayAudioFrame, byteCount) == 16 && offsetof(AirPlayAudioFrame, data) == 24
              && sizeof(AirPlayAudioFrame) == 32);

// Eight operations in this slot order and no destructor in the table: the library holds the
// object only between the server's start and the return of its stop. Texts are NUL-terminated
// UTF-8 and may be null.
class IAirServerCallback {
public:
    virtual void connected(const char* remoteName, const char* deviceId) = 0;
    virtual void disconnected(const char* remoteName, const char* deviceId) = 0;
    virtual void audioFrame(AirPlayAudioFrame* frame, const char* remoteName, const char* deviceId) = 0;
    virtual void videoFrame(AirPlayVideoFrame* frame, const char* remoteName, const char* deviceId) = 0;
    virtual void mediaUrl(const char* url, double volume, double position) = 0;
    virtual void playbackState(double* duration, double* position, double* rate) = 0;
    virtual void volume(float decibels, const char* remoteName, const char* deviceId) = 0;
    virtual void log(int level, const char* text) = 0;

protected:
    ~IAirServerCallback() = default;
};

// The library's entry points. fgServerStart returns the server, or null when it cannot start;
// fgServerStop returns once the server has stopped, after which no callback arrives.
void* fgServerStart(const char* receiverName, unsigned int raopPort, unsigned int airplayPort,
                    IAirServerCallback* callback);
void fgServerStop(void* server);

namespace airplay_library {

using ServerStart = decltype(&fgServerStart);
using ServerStop = decltype(&fgServerStop);
// g++'s names of the two declarations above.
inline constexpr const char* kServerStartSymbol = "_Z13fgServerStartPKcjjP18IAirServerCallback";
inline constexpr const char* kServerStopSymbol = "_Z12fgServerStopPv";
// The host's settings, set in its environment before the library is loaded, and the public key
// the library publishes there once its server has started (64 hexadecimal characters).
inline constexpr const char* kWidthVariable = "IPHONE_MIRROR_AIRPLAY_WIDTH";
inline constexpr const char* kHeightVariable = "IPHONE_MIRROR_AIRPLAY_HEIGHT";
inline constexpr const char* kFpsVariable = "IPHONE_MIRROR_AIRPLAY_FPS";
inline constexpr const char* kModeVariable = "IPHONE_MIRROR_AIRPLAY_MODE";
inline constexpr const char* kNameVariable = "IPHONE_MIRROR_AIRPLAY_NAME";
inline constexpr const char* kDeviceIdVariable = "IPHONE_MIRROR_AIRPLAY_DEVICE_ID";
inline constexpr const char* kPairingSeedVariable = "IPHONE_MIRROR_AIRPLAY_PAIRING_SEED";
inline constexpr const char* kPublicKeyVariable = "IPHONE_MIRROR_AIRPLAY_PUBLIC_KEY";
// The library beside the host executable.
inline constexpr const char* kDefaultFileName = "libairplay2dll.so";

} // namespace airplay_library
