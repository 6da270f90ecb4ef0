#pragma once
// One TCP-like connection from a host port to a port on the phone, carried by the mux. The
// reader thread hands it segments; any thread may send, receive and close. One lock guards it.
#include "qt/usbmux_usb/MuxLimits.h"
#include "qt/usbmux_usb/MuxWire.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace quillet {

class MuxDevice;

enum class MuxConnectionState { Connecting, Connected, Dead };

class MuxConnection {
public:
    MuxConnection(std::shared_ptr<MuxDevice> mux, std::uint16_t sport, std::uint16_t dport, const MuxLimits& limits);
    MuxConnection(const MuxConnection&) = delete;
    MuxConnection& operator=(const MuxConnection&) = delete;

    void wait_connected(MuxLimits::Duration timeout);
    // Returns once every byte went out; throws MuxError.
    void send(std::span<const std::uint8_t> data);
    void send(std::span<const std::uint8_t> data, MuxLimits::Duration windowTimeout);
    // At least one byte; empty when closed with nothing buffered, or when the time-out passed.
    Bytes recv(std::size_t most = 65536, std::optional<MuxLimits::Duration> timeout = std::nullopt);
    void close();
    void abort(const std::string& reason);

    std::uint16_t sport() const { return sport_; }
    std::uint16_t dport() const { return dport_; }
    MuxConnectionState state() const;
    bool closed() const;
    bool refused() const;
    std::string close_reason() const;
    std::uint64_t bytes_rx() const;
    std::uint64_t bytes_tx() const;
    std::size_t inboxSize() const;

    // Reader thread only.
    void handleSegment(const TcpSegment& segment);

private:
    std::uint32_t advertisedWindowLocked() const;
    void sendSegmentLocked(std::uint8_t flags, std::span<const std::uint8_t> data = {});
    void dieLocked(const std::string& reason);
    void leaveTable();

    std::shared_ptr<MuxDevice> mux_;
    const std::uint16_t sport_;
    const std::uint16_t dport_;
    const MuxLimits limits_;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    MuxConnectionState state_ = MuxConnectionState::Connecting;
    std::uint32_t tx_seq_ = 0;
    std::uint32_t tx_ack_ = 0;
    std::uint32_t rx_ack_ = 0;
    std::uint32_t rx_win_ = 0;
    Bytes inbox_;
    std::size_t inboxHead_ = 0;
    bool closed_ = false;
    bool refused_ = false;
    std::string close_reason_;
    std::uint64_t bytes_rx_ = 0;
    std::uint64_t bytes_tx_ = 0;
};

} // namespace quillet
