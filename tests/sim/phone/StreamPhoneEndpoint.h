#pragma once
// The simulated phone whole: its stream side speaking on its USB side's bulk pipes. Host writes
// go to the stream phone; each packet it sends is one transfer on the IN pipe, its video paced
// at the phone's frame rate when one is given, as a real screen delivers it; the phone greets
// when the host claims the pipes, as a phone does once its capture interface is opened.
#include "sim/phone_stream/SimulatedStreamPhone.h"
#include "sim/phone_usb/BulkEndpointHandler.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin::sim {

class StreamPhoneEndpoint final : public BulkEndpointHandler {
public:
    // framesPerSecond 0: every frame goes out as soon as the phone sends it.
    explicit StreamPhoneEndpoint(::sim::StreamPhoneOptions options, double framesPerSecond = 0.0);
    ~StreamPhoneEndpoint() override;

    std::size_t hostWrote(std::span<const std::uint8_t> bytes) override;
    DeviceBytes nextDeviceBytes(std::span<std::uint8_t> out) override;
    void setDeviceBytesReady(std::function<void()> ready) override;
    // The phone greets when the host claims its pipes; claimed again after they were let go, it
    // starts a fresh stream (what it saw before stays readable until then).
    void pipesOpened() override;
    void pipesClosed() override;

    // Runs `inspect` on the phone under the endpoint's lock.
    void withPhone(const std::function<void(::sim::SimulatedStreamPhone&)>& inspect);
    // While muted the phone's bytes are withheld (it keeps its state, as a phone whose screen
    // stopped changing); unmuting lets them through again.
    void setMuted(bool muted);
    // The next PING the host writes starts a fresh stream from the phone's greeting, as a phone
    // does that lost its stream and is greeted again.
    // `options` (the first ones when none) describe the phone after the restart.
    void restartOnHostPing(std::optional<::sim::StreamPhoneOptions> options = std::nullopt);

    // Frame slots of the phone's pace that passed while its pacing thread was not running (the
    // machine was busy elsewhere): the frames a host could not have been offered in them. Tests
    // take their pacing margins from it instead of from how fast the machine happens to be.
    std::size_t slotsMissedWhileLate() const { return slotsMissedWhileLate_.load(); }

private:
    void collectPhoneOutput();
    bool releaseDuePackets();
    void pace(std::stop_token stop);
    void signalReady();

    std::mutex mutex_;
    ::sim::StreamPhoneOptions options_;
    std::unique_ptr<::sim::SimulatedStreamPhone> phone_;
    bool started_ = false;
    bool closedSinceStart_ = false;
    bool restartOnPing_ = false;
    bool muted_ = false;
    std::vector<std::uint8_t> carry_;
    std::deque<std::vector<std::uint8_t>> pending_;
    // Released packets; the front one is sent from readyOffset_ on.
    std::deque<std::vector<std::uint8_t>> ready_;
    std::size_t readyOffset_ = 0;
    std::chrono::nanoseconds frameInterval_;
    std::chrono::steady_clock::time_point nextVideoRelease_{};
    std::function<void()> deviceBytesReady_;
    std::atomic<std::size_t> slotsMissedWhileLate_{0};
    std::jthread pacer_;
};

} // namespace tavrin::sim
