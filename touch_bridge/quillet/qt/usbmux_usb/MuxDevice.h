#pragma once
// The usbmux session of one phone: the version handshake, the packet numbering of version 2,
// the table of live connections and the dispatch of what the phone sends. The transport feeds
// it from its reader thread; it writes through the function the transport supplies.
#include "qt/usbmux_usb/MuxConnection.h"
#include "qt/usbmux_usb/MuxLimits.h"
#include "qt/usbmux_usb/MuxWire.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace quillet {

// One call per packet; an empty packet is a zero-length transfer. Throws on failure.
using MuxWriteFunction = std::function<void(std::span<const std::uint8_t>)>;

// What continues a negotiated session on another transport.
struct MuxSessionCounters {
    int version = 0;
    std::uint16_t tx_seq = 0;
    std::uint16_t rx_seq = 0;
    std::uint16_t next_port = 1;
};

class MuxDevice : public std::enable_shared_from_this<MuxDevice> {
public:
    MuxDevice(MuxWriteFunction write, std::uint16_t wmax = 512, std::string serial = {}, MuxLimits limits = {});

    // Sends the VERSION offer.
    void start();
    // Bytes read from USB (reader thread only). Throws MuxError for a framing error, after which
    // the stream cannot be followed any more; a packet that cannot be handled is logged and dropped.
    void feed(std::span<const std::uint8_t> chunk);
    std::shared_ptr<MuxConnection> connect(std::uint16_t port);
    std::shared_ptr<MuxConnection> connect(std::uint16_t port, MuxLimits::Duration timeout);
    void close_all();
    void abort_all(const std::string& reason);

    bool waitReady(MuxLimits::Duration timeout);
    int version() const;
    std::optional<std::string> failure_reason() const;
    const std::string& serial() const { return serial_; }
    const MuxLimits& limits() const { return limits_; }
    std::size_t liveConnections() const;
    MuxSessionCounters counters() const;

    // The transport's part: a negotiated session without live connections, or nothing.
    std::optional<MuxSessionCounters> checkpointState() const;
    void importState(const MuxSessionCounters& counters);
    // Points the session at another transport's pipes and arms the short first connect.
    void rebind(MuxWriteFunction write, std::uint16_t wmax);

    // Used by connections: one packet under the mux lock.
    void sendPacket(std::uint32_t protocol, const Bytes& payload);
    void forget(std::uint16_t sport, const MuxConnection* connection);

private:
    void handlePacket(const Bytes& packet);
    void handleVersion(const std::uint8_t* payload, std::size_t size);
    void handleTcp(const std::uint8_t* payload, std::size_t size);
    std::shared_ptr<MuxConnection> lookup(std::uint16_t sport) const;

    const std::string serial_;
    const MuxLimits limits_;

    mutable std::recursive_mutex lock_;
    std::condition_variable_any readyChanged_;
    MuxWriteFunction write_;
    std::uint16_t wmax_;
    std::atomic<int> version_{0};
    std::uint16_t tx_seq_ = 0;
    std::atomic<std::uint16_t> rx_seq_{0};
    bool ready_ = false;
    std::uint16_t next_port_ = 1;
    std::optional<std::string> failure_;
    bool resumeProbe_ = false;
    // What only the reader touches (the assembler, the phone's counter) has a lock of its own,
    // so reading never waits behind a USB write of another thread.
    mutable std::mutex rxLock_;
    PacketAssembler assembler_;
    // The table has a lock of its own, so the reader's look-ups never wait behind a USB write.
    mutable std::mutex tableLock_;
    std::map<std::uint16_t, std::shared_ptr<MuxConnection>> table_;
};

} // namespace quillet
