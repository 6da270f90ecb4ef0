#pragma once
// The host's callback object for the AirPlay library: what the library reports becomes hub
// messages on the PipeChannel, and every event is counted for the summary line sent at shutdown.
#include "AirServerInterface.h"

#include <atomic>
#include <cstdint>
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

class AirPlayCallback final : public IAirServerCallback {
public:
    explicit AirPlayCallback(PipeChannel& channel) : channel_(channel) {}
    AirPlayCallback(const AirPlayCallback&) = delete;
    AirPlayCallback& operator=(const AirPlayCallback&) = delete;

    // The relay of the library's events to the hub is not part of this host yet: every slot
    // accepts the call and sends nothing.
    void connected(const char*, const char*) override {}
    void disconnected(const char*, const char*) override {}
    void audioFrame(AirPlayAudioFrame*, const char*, const char*) override {}
    void videoFrame(AirPlayVideoFrame*, const char*, const char*) override {}
    void mediaUrl(const char*, double, double) override {}
    void playbackState(double*, double*, double*) override {}
    void volume(float, const char*, const char*) override {}
    void log(int, const char*) override {}

    std::string callbackSummary() const;
    const AirPlayCallbackCounters& counters() const { return counters_; }
    PipeChannel& channel() { return channel_; }

private:
    PipeChannel& channel_;
    AirPlayCallbackCounters counters_;
};

} // namespace wireless_host
