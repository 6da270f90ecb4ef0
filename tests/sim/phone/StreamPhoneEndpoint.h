#pragma once
// The simulated phone whole: its stream side speaking on its USB side's bulk pipes. Host writes
// go to the stream phone; IN transfers carry what it has queued; the phone greets when the host
// claims the pipes, as a phone does once its capture interface is opened.
#include "sim/phone_stream/SimulatedStreamPhone.h"
#include "sim/phone_usb/BulkEndpointHandler.h"

#include <functional>
#include <mutex>

namespace tavrin::sim {

class StreamPhoneEndpoint final : public BulkEndpointHandler {
public:
    explicit StreamPhoneEndpoint(::sim::StreamPhoneOptions options) : phone_(std::move(options)) {}

    std::size_t hostWrote(std::span<const std::uint8_t> bytes) override;
    std::size_t nextDeviceBytes(std::span<std::uint8_t> out) override;
    void setDeviceBytesReady(std::function<void()> ready) override;
    void pipesOpened() override;

    // Runs `inspect` on the stream phone under the endpoint's lock.
    void withPhone(const std::function<void(const ::sim::SimulatedStreamPhone&)>& inspect) const;

private:
    void announceLocked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    ::sim::SimulatedStreamPhone phone_;
    std::function<void()> ready_;
};

} // namespace tavrin::sim
