#include "qt/usbmux_usb/MuxConnection.h"

#include "qt/usbmux_usb/MuxDevice.h"

#include "BridgeLog.h"

#include <fmt/format.h>

#include <algorithm>

namespace quillet {

MuxConnection::MuxConnection(std::shared_ptr<MuxDevice> mux, std::uint16_t sport, std::uint16_t dport,
                             const MuxLimits& limits)
    : mux_(std::move(mux)), sport_(sport), dport_(dport), limits_(limits)
{
}

std::uint32_t MuxConnection::advertisedWindowLocked() const
{
    const std::size_t held = inbox_.size() - inboxHead_;
    if (held < limits_.inboxFullWindowBelow)
        return TX_WINDOW;
    return held >= limits_.inboxLimit ? 0 : static_cast<std::uint32_t>(std::min<std::size_t>(limits_.inboxLimit - held, TX_WINDOW));
}

void MuxConnection::sendSegmentLocked(std::uint8_t flags, std::span<const std::uint8_t> data)
{
    const Bytes payload = build_tcp(sport_, dport_, tx_seq_, tx_ack_, flags, advertisedWindowLocked(),
                                    Bytes(data.begin(), data.end()));
    mux_->sendPacket(PROTO_TCP, payload);
}

void MuxConnection::wait_connected(MuxLimits::Duration timeout)
{
    std::unique_lock lock(lock_);
    changed_.wait_for(lock, timeout, [&] { return state_ != MuxConnectionState::Connecting; });
    if (state_ == MuxConnectionState::Connected)
        return;
    if (!close_reason_.empty())
        throw MuxError(close_reason_);
    throw ConnectionRefused(fmt::format("connect to device port {} {}", dport_, refused_ ? "refused" : "failed"));
}

void MuxConnection::send(std::span<const std::uint8_t> data)
{
    send(data, limits_.sendWindow);
}

// A segment of MAX_SEGMENT_DATA makes a packet of exactly USB_MTU, a whole number of max packets
// at every USB speed, which must be followed by a zero-length write: one byte less spares the
// bulk stream that extra transfer per segment.
namespace {
constexpr std::int64_t kFullSegmentData = MAX_SEGMENT_DATA - 1;
} // namespace

void MuxConnection::send(std::span<const std::uint8_t> data, MuxLimits::Duration windowTimeout)
{
    std::unique_lock lock(lock_);
    const auto sendable = [&]() -> std::int64_t {
        if (closed_)
            return -1;
        const std::int64_t inflight = static_cast<std::uint32_t>(tx_seq_ - rx_ack_);
        return std::clamp<std::int64_t>(std::int64_t{rx_win_} - inflight, 0, kFullSegmentData);
    };
    std::size_t offset = 0;
    while (offset < data.size()) {
        if (!changed_.wait_for(lock, windowTimeout, [&] { return sendable() != 0; })) {
            const std::uint32_t inflight = tx_seq_ - rx_ack_;
            close_reason_ = fmt::format("send window stalled (device win {}, inflight {})", rx_win_, inflight);
            bridge::log::warning(fmt::format("mux conn sport={} dport={}: {}", sport_, dport_, close_reason_));
            throw MuxError("send window stalled");
        }
        const std::int64_t room = sendable();
        if (room < 0)
            throw MuxError("connection closed (" + (close_reason_.empty() ? std::string("by host") : close_reason_) + ")");
        const std::size_t piece = std::min(data.size() - offset, static_cast<std::size_t>(room));
        sendSegmentLocked(TH_ACK, data.subspan(offset, piece));
        tx_seq_ += static_cast<std::uint32_t>(piece);
        bytes_tx_ += piece;
        offset += piece;
    }
}

Bytes MuxConnection::recv(std::size_t most, std::optional<MuxLimits::Duration> timeout)
{
    std::unique_lock lock(lock_);
    const auto available = [&] { return inbox_.size() > inboxHead_ || closed_; };
    if (timeout)
        changed_.wait_for(lock, *timeout, available);
    else
        changed_.wait(lock, available);
    const std::size_t held = inbox_.size() - inboxHead_;
    const std::size_t take = std::min(held, most);
    if (take == 0)
        return {};
    const std::uint32_t before = advertisedWindowLocked();
    Bytes out(inbox_.begin() + static_cast<std::ptrdiff_t>(inboxHead_),
              inbox_.begin() + static_cast<std::ptrdiff_t>(inboxHead_ + take));
    inboxHead_ += take;
    if (inboxHead_ == inbox_.size()) {
        inbox_.clear();
        inboxHead_ = 0;
    } else if (inboxHead_ > inbox_.size() / 2) {
        inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(inboxHead_));
        inboxHead_ = 0;
    }
    // The phone stops once the advertised room is used up; a read that makes room again says so.
    if (state_ == MuxConnectionState::Connected && before < TX_WINDOW && advertisedWindowLocked() > before) {
        try {
            sendSegmentLocked(TH_ACK);
        } catch (const std::exception& error) {
            bridge::log::write(bridge::log::Level::Debug, fmt::format("window update failed: {}", error.what()));
        }
    }
    return out;
}

void MuxConnection::close()
{
    {
        std::lock_guard lock(lock_);
        if (!closed_) {
            closed_ = true;
            if (state_ == MuxConnectionState::Connected) {
                try {
                    sendSegmentLocked(TH_RST);
                } catch (const std::exception& error) {
                    bridge::log::write(bridge::log::Level::Debug, fmt::format("RST on close failed: {}", error.what()));
                }
            }
            state_ = MuxConnectionState::Dead;
            changed_.notify_all();
        }
    }
    leaveTable();
}

void MuxConnection::abort(const std::string& reason)
{
    {
        std::lock_guard lock(lock_);
        close_reason_ = reason;
        closed_ = true;
        state_ = MuxConnectionState::Dead;
        changed_.notify_all();
    }
    leaveTable();
}

void MuxConnection::dieLocked(const std::string& reason)
{
    close_reason_ = reason;
    bridge::log::info(fmt::format("mux conn sport={} dport={} closed: {} (rx {} B, tx {} B, inbox {} B)", sport_, dport_,
                                  reason, bytes_rx_, bytes_tx_, inbox_.size() - inboxHead_));
    state_ = MuxConnectionState::Dead;
    closed_ = true;
}

void MuxConnection::leaveTable()
{
    mux_->forget(sport_, this);
}

void MuxConnection::handleSegment(const TcpSegment& segment)
{
    bool leave = false;
    {
        std::lock_guard lock(lock_);
        rx_ack_ = segment.acknowledgement;
        rx_win_ = segment.window;
        if (state_ == MuxConnectionState::Connecting) {
            if (segment.flags == (TH_SYN | TH_ACK)) {
                tx_seq_ = 1;
                tx_ack_ = segment.sequence + 1;
                state_ = MuxConnectionState::Connected;
                sendSegmentLocked(TH_ACK);
            } else {
                refused_ = (segment.flags & TH_RST) != 0;
                state_ = MuxConnectionState::Dead;
                closed_ = true;
                leave = true;
            }
        } else if (state_ == MuxConnectionState::Connected) {
            const bool rst = (segment.flags & TH_RST) != 0;
            const bool fin = (segment.flags & TH_FIN) != 0;
            if (!rst && !segment.data.empty()) {
                if (inbox_.size() - inboxHead_ + segment.data.size() > limits_.inboxLimit) {
                    // The phone sent past the window this side advertised: the stream cannot be
                    // kept whole, so the connection ends rather than holding without bound.
                    try {
                        sendSegmentLocked(TH_RST);
                    } catch (const std::exception& error) {
                        bridge::log::write(bridge::log::Level::Debug, fmt::format("RST failed: {}", error.what()));
                    }
                    dieLocked("device overran receive window");
                    changed_.notify_all();
                    leave = true;
                } else {
                    inbox_.insert(inbox_.end(), segment.data.begin(), segment.data.end());
                    bytes_rx_ += segment.data.size();
                    tx_ack_ = segment.sequence + static_cast<std::uint32_t>(segment.data.size());
                    if (!fin)
                        sendSegmentLocked(TH_ACK);
                }
            }
            if (!leave && fin && !rst) {
                tx_ack_ = segment.sequence + static_cast<std::uint32_t>(segment.data.size()) + 1;
                try {
                    sendSegmentLocked(TH_ACK);
                } catch (const std::exception& error) {
                    bridge::log::warning(fmt::format("ACK of FIN failed: {}", error.what()));
                }
            }
            if (!leave && (rst || fin)) {
                dieLocked(std::string("device sent ") + (rst ? "RST" : "FIN"));
                leave = true;
            }
        }
        changed_.notify_all();
    }
    if (leave)
        leaveTable();
}

MuxConnectionState MuxConnection::state() const
{
    std::lock_guard lock(lock_);
    return state_;
}
bool MuxConnection::closed() const
{
    std::lock_guard lock(lock_);
    return closed_;
}
bool MuxConnection::refused() const
{
    std::lock_guard lock(lock_);
    return refused_;
}
std::string MuxConnection::close_reason() const
{
    std::lock_guard lock(lock_);
    return close_reason_;
}
std::uint64_t MuxConnection::bytes_rx() const
{
    std::lock_guard lock(lock_);
    return bytes_rx_;
}
std::uint64_t MuxConnection::bytes_tx() const
{
    std::lock_guard lock(lock_);
    return bytes_tx_;
}
std::size_t MuxConnection::inboxSize() const
{
    std::lock_guard lock(lock_);
    return inbox_.size() - inboxHead_;
}

} // namespace quillet
