#pragma once
// A bulk endpoint handler that is a plain byte pipe in each direction: the test pushes what the
// phone sends and reads back what the host wrote.
#include "sim/phone_usb/BulkEndpointHandler.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace tavrin::sim {

class ByteStreamEndpoint final : public BulkEndpointHandler {
public:
    // Device to host, as a stream without transfer ends.
    void pushDeviceBytes(std::span<const std::uint8_t> bytes);
    // Device to host, as one whole transfer of the device.
    void pushDeviceTransfer(std::span<const std::uint8_t> bytes);
    // Host to device: waits until at least `count` bytes arrived or the time is up.
    std::vector<std::uint8_t> takeHostBytes(std::size_t count, std::chrono::milliseconds timeout);
    std::size_t hostBytesReceived() const;
    // The largest piece the device takes per OUT transfer (0 = everything).
    void setWriteAcceptLimit(std::size_t limit);
    // The largest piece per IN transfer (0 = whatever fits).
    void setReadChunkLimit(std::size_t limit);
    // Keeps IN traffic flowing without end: every IN transfer is filled completely.
    void setEndlessDeviceBytes(bool endless);

    std::size_t hostWrote(std::span<const std::uint8_t> bytes) override;
    DeviceBytes nextDeviceBytes(std::span<std::uint8_t> out) override;
    void setDeviceBytesReady(std::function<void()> ready) override;

private:
    void push(std::span<const std::uint8_t> bytes, bool wholeTransfer);

    mutable std::mutex mutex_;
    std::condition_variable hostBytesArrived_;
    std::deque<std::uint8_t> toHost_;
    // Where the device's transfers end, counted from the front of toHost_.
    std::deque<std::size_t> transferEnds_;
    std::vector<std::uint8_t> fromHost_;
    std::size_t writeAcceptLimit_ = 0;
    std::size_t readChunkLimit_ = 0;
    bool endless_ = false;
    std::function<void()> ready_;
};

} // namespace tavrin::sim
