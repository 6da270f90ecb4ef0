#pragma once
// The simulated phone's stream side behind its USB bulk pipes: what the host writes goes to the
// stream phone, what it sends comes back on IN transfers, with its video paced at the phone's
// frame rate as a real screen would deliver it. The stream starts when the host claims the pipes.
#include "sim/phone_stream/SimulatedStreamPhone.h"
#include "sim/phone_usb/BulkEndpointHandler.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

class StreamPhoneEndpoint final : public tavrin::sim::BulkEndpointHandler {
public:
    explicit StreamPhoneEndpoint(StreamPhoneOptions options, double framesPerSecond = 60.0);
    ~StreamPhoneEndpoint() override;

    std::size_t hostWrote(std::span<const std::uint8_t> bytes) override;
    std::size_t nextDeviceBytes(std::span<std::uint8_t> out) override;
    void setDeviceBytesReady(std::function<void()> ready) override;
    void pipesOpened() override;

    // Runs `inspect` on the phone under the endpoint's lock.
    void withPhone(const std::function<void(SimulatedStreamPhone&)>& inspect);
    // While muted the phone's bytes are withheld (it keeps its state, as a phone whose screen
    // stopped changing); unmuting lets them through again.
    void setMuted(bool muted);
    // The next PING the host writes starts a fresh stream from the phone's greeting, as a phone
    // does that lost its stream and is greeted again.
    // `options` (the first ones when none) describe the phone after the restart.
    void restartOnHostPing(std::optional<StreamPhoneOptions> options = std::nullopt);

private:
    void collectPhoneOutput();
    bool releaseDuePackets();
    void pace(std::stop_token stop);
    void signalReady();

    std::mutex mutex_;
    StreamPhoneOptions options_;
    std::unique_ptr<SimulatedStreamPhone> phone_;
    bool started_ = false;
    bool restartOnPing_ = false;
    bool muted_ = false;
    std::vector<std::uint8_t> carry_;
    std::deque<std::vector<std::uint8_t>> pending_;
    std::deque<std::uint8_t> ready_;
    std::chrono::nanoseconds frameInterval_;
    std::chrono::steady_clock::time_point nextVideoRelease_{};
    std::function<void()> deviceBytesReady_;
    std::jthread pacer_;
};

} // namespace sim
