#pragma once
// The host's callback object for the AirPlay library: what the library reports becomes hub
// messages on the PipeChannel, and every event is counted for the summary line sent at shutdown.
// It also keeps the current media command, which the library's media slots, the DLNA
// renderer's callbacks and the main thread's reading of the hub's reports share.
#include "AirServerInterface.h"
#include "HubProtocol.h"

#include "platform/clock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

namespace wireless_host {

class PipeChannel;

struct AirPlayCallbackCounters {
    std::atomic<std::uint64_t> audio{0};
    std::atomic<std::uint64_t> video{0};
    std::atomic<std::uint64_t> airplayLogs{0};
    std::atomic<std::uint64_t> connected{0};
    std::atomic<std::uint64_t> disconnected{0};
    std::atomic<std::uint64_t> audioRejected{0};
    std::atomic<std::uint64_t> videoRejected{0};
    std::atomic<std::uint64_t> sendFailures{0};
    std::atomic<std::uint64_t> mediaSendFailures{0};
    std::atomic<std::uint64_t> ignoredPlaybackUpdates{0};
    std::atomic<std::uint64_t> suppressedAirplayLogs{0};
};

// Where the hub's player stands with the current media command.
struct MediaPlaybackState {
    std::uint64_t commandId = 0; // 0 until the first command
    double duration = 0;
    double position = 0;
    double rate = 0;
    bool stopped = false; // the hub's user stopped the current command
    std::int64_t timestamp = 0; // monotonic nanoseconds at which `position` held
};

class AirPlayCallback final : public IAirServerCallback {
public:
    // Beyond this many ordinary library lines, only those below kQuietLogLevel are logged.
    static constexpr std::uint64_t kLoggedLibraryLines = 512;
    static constexpr int kQuietLogLevel = 5;

    explicit AirPlayCallback(PipeChannel& channel, platform::Clock& clock = platform::systemClock());
    AirPlayCallback(const AirPlayCallback&) = delete;
    AirPlayCallback& operator=(const AirPlayCallback&) = delete;

    // The mirroring slots take no lock: they keep no state but the counters.
    void connected(const char* remoteName, const char* deviceId) override;
    void disconnected(const char* remoteName, const char* deviceId) override;
    void audioFrame(AirPlayAudioFrame* frame, const char* remoteName, const char* deviceId) override;
    void videoFrame(AirPlayVideoFrame* frame, const char* remoteName, const char* deviceId) override;
    void volume(float decibels, const char* remoteName, const char* deviceId) override;
    void log(int level, const char* text) override;

    // The media slots and relay: each holds the mutex while it reads the state, takes the next
    // identifier, queues its message and stores the result, so identifiers reach the queue in
    // increasing order.
    void mediaUrl(const char* url, double volume, double position) override;
    void playbackState(double* duration, double* position, double* rate) override;

    // False only when the URL is not a playable HTTP(S) URL; nothing is sent then.
    bool sendMediaPlay(std::span<const std::uint8_t> url, double volume, double start, std::uint32_t muteFlags,
                       double duration);
    void sendMediaStop(std::size_t urlBytes);
    void sendMediaControl(HubMessageType type, double position);
    void seekTo(double position);
    void sendMediaVolume(double volume, std::uint32_t muteFlags);

    // The hub's reports, read on the main thread.
    bool applyPlaybackState(const HubMessageHeader& header);
    bool applyStopRequest(std::uint64_t commandId);

    std::string callbackSummary() const;
    const AirPlayCallbackCounters& counters() const { return counters_; }
    PipeChannel& channel() { return channel_; }
    MediaPlaybackState mediaState() const;

private:
    void sendClientEvent(HubMessageType type, const char* event, const char* remoteName, const char* deviceId);
    std::int64_t now() const;
    // Under the mutex: the position now, moved on by the rate since it was valid.
    double extrapolatedPosition(std::int64_t at) const;
    double clamped(double position) const;

    PipeChannel& channel_;
    platform::Clock& clock_;
    AirPlayCallbackCounters counters_;
    mutable std::mutex mediaMutex_;
    MediaPlaybackState media_;
    std::uint64_t mediaCounter_;
    std::atomic<std::uint64_t> streamVolumeCounter_;
};

} // namespace wireless_host
