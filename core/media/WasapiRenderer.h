#pragma once
// Plays one stream of interleaved signed 16-bit PCM on the machine's default audio output. A
// producer enqueues payloads into a fixed ring; the render thread moves them into the output's
// buffer whenever it asks for more. Latency is bounded on both sides: playback starts once a
// start-up level is queued, and an enqueue that runs ahead discards the oldest audio so no more
// than a high-water level stays queued. An empty queue plays as silence.
#include "media/AudioStreamBasicDescription.h"

#include "platform/audio_output.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

namespace media {

struct WasapiBufferPlan {
    std::uint32_t blockAlign = 0;
    std::uint64_t capacityFrames = 0;
    std::uint64_t capacityBytes = 0;
    bool ok = false;
};

enum class WasapiLatencyProfile : std::uint32_t {
    Wired = 0,
    Wireless = 1,
};

struct WasapiLevels {
    std::uint64_t startup = 0;
    std::uint64_t highWater = 0;
};

bool isPlayablePcmFormat(const AudioStreamBasicDescription& format);
WasapiBufferPlan planWasapiBuffer(const AudioStreamBasicDescription& format, std::uint64_t minimumFrames);
WasapiLevels computeWasapiLevels(std::uint64_t packetMax, std::uint64_t capacity, std::uint64_t endpointBufferFrames,
                                 std::uint64_t startupBase, std::uint64_t highWaterBase);

struct WasapiRendererCounters {
    std::uint64_t renderedFrames = 0;
    std::uint64_t droppedFrames = 0;
    std::uint64_t underruns = 0;
    std::uint64_t catchUps = 0;
};

class WasapiRenderer {
public:
    // Throws std::invalid_argument for a format it cannot play. `output` opens the endpoint
    // sessions; the machine's default output when null.
    WasapiRenderer(const AudioStreamBasicDescription& format, bool enabled, float volume,
                   std::uint32_t latencyProfile,
                   std::shared_ptr<platform::audio::AudioOutput> output = nullptr);
    ~WasapiRenderer();
    WasapiRenderer(const WasapiRenderer&) = delete;
    WasapiRenderer& operator=(const WasapiRenderer&) = delete;

    void enqueue(std::span<const std::uint8_t> payload);
    void setEnabled(bool enabled);
    void setVolume(float volume);
    // Copies up to `framesWanted` queued frames to `destination` with the gain ramp; render
    // thread only (and tests of the ramp).
    std::uint64_t readFrames(std::span<std::uint8_t> destination, std::uint64_t framesWanted);
    std::uint64_t queuedFrames() const;

    std::uint32_t blockAlign() const { return blockAlign_; }
    std::uint64_t capacityFrames() const { return capacity_; }
    WasapiLevels levels() const;
    WasapiRendererCounters counters() const;
    std::int32_t volumeUnits() const { return volume_.load(std::memory_order_relaxed); }

private:
    void renderThreadMain(std::stop_token stop);
    void runEndpointSession(std::stop_token stop);
    void fill(platform::audio::RenderStream& stream, std::uint64_t bufferFrames, bool countUnderrun);
    void recomputeLevelsLocked();
    bool stopRequested() const;

    AudioStreamBasicDescription format_;
    std::uint32_t blockAlign_ = 0;
    std::uint64_t capacity_ = 0;
    std::vector<std::uint8_t> ring_;

    mutable std::mutex ringMutex_;
    std::uint64_t readIndex_ = 0;
    std::uint64_t writeIndex_ = 0;
    std::uint64_t queued_ = 0;
    std::uint64_t packetHistory_[16] = {};
    std::uint32_t packetHistoryIndex_ = 0;
    std::uint64_t packetMax_ = 0;
    std::uint64_t endpointBufferFrames_ = 0;
    std::uint64_t startupBase_ = 0;
    std::uint64_t highWaterBase_ = 0;
    WasapiLevels levels_;

    std::shared_ptr<platform::audio::AudioOutput> output_;
    platform::WakeEvent stopEvent_{true};
    platform::WakeEvent dataEvent_{false};
    platform::WakeEvent renderEvent_{false};

    std::atomic<std::uint64_t> renderedFrames_{0};
    std::atomic<std::uint64_t> droppedFrames_{0};
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<std::uint64_t> catchUps_{0};

    std::atomic<bool> enabled_{true};
    std::atomic<std::int32_t> volume_{10000};
    std::int32_t appliedGain_ = 10000; // render thread only

    std::jthread renderThread_;
};

} // namespace media
