/*
 * Runs the host side of a usbmux session over a write function and a stream of received bytes. A
 * VERSION exchange settles the header format and marks the session ready, which connect() waits
 * for before it opens a connection. Incoming bytes are cut into packets and dispatched by
 * protocol, and a TCP segment goes to the connection registered under its destination port. lock_
 * covers sending and session state, tableLock_ the connection table and rxLock_ the assembler;
 * where lock_ is combined with one of the others, lock_ is taken first.
 */
#include "qt/usbmux_usb/MuxDevice.h"

#include "BridgeLog.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace quillet {
namespace {

std::string hexPrefix(const std::uint8_t* bytes, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 64); ++i)
        text += fmt::format("{:02x}", bytes[i]);
    return text;
}

} // namespace

// A wmax of zero becomes 512, because sendPacket() takes the packet size modulo it.
MuxDevice::MuxDevice(MuxWriteFunction write, std::uint16_t wmax, std::string serial, MuxLimits limits)
    : serial_(std::move(serial)), limits_(limits), write_(std::move(write)), wmax_(wmax == 0 ? 512 : wmax)
{
}

// Numbering and writing share one hold of lock_, so packets leave in tx_seq_ order. The mutex is
// recursive because handleVersion() calls this while already holding it.
void MuxDevice::sendPacket(std::uint32_t protocol, const Bytes& payload)
{
    std::lock_guard lock(lock_);
    if (failure_)
        throw MuxError(*failure_);
    Bytes packet;
    if (version_ >= 2) {
        // SETUP restarts the numbering: it carries tx 0 and rx 0xFFFF, and the next packet carries
        // tx 1.
        if (protocol == PROTO_SETUP) {
            tx_seq_ = 0;
            rx_seq_ = 0xFFFF;
        }
        packet = build_mux_packet(version_, protocol, payload, tx_seq_, rx_seq_);
        tx_seq_ = static_cast<std::uint16_t>(tx_seq_ + 1);
    } else {
        packet = build_mux_packet(1, protocol, payload);
    }
    if (packet.size() > USB_MTU)
        throw MuxError("packet exceeds USB_MTU");
    write_(packet);
    // A bulk transfer whose last USB packet is full needs an empty one to mark its end: with wmax_
    // 512, 1024 bytes are followed by an empty write, 1000 bytes are not.
    if (packet.size() % wmax_ == 0)
        write_({});
}

void MuxDevice::start()
{
    // In a new session version_ is still 0, so the offer gets the 8-byte header: 8 + 12 payload
    // bytes = 20.
    sendPacket(PROTO_VERSION, build_version_payload(2, 0));
}

void MuxDevice::feed(std::span<const std::uint8_t> chunk)
{
    std::vector<Bytes> packets;
    {
        std::lock_guard lock(rxLock_);
        packets = assembler_.feed(chunk.data(), chunk.size());
    }
    // Handled after rxLock_ is released, each packet in its own try, so a bad one does not stop
    // those behind it.
    for (const Bytes& packet : packets) {
        try {
            handlePacket(packet);
        } catch (const std::exception& error) {
            bridge::log::error(fmt::format("usbmux packet handling failed: {}", error.what()));
        }
    }
}

void MuxDevice::handlePacket(const Bytes& packet)
{
    const std::uint32_t protocol = readBigEndian32(packet.data());
    std::size_t header = MUX_V1_HEADER;
    // The assembler yields no packet below 8 bytes, so the version 1 subtraction cannot wrap; the
    // 16-byte header needs its own check.
    if (version_.load() >= 2) {
        if (packet.size() < MUX_V2_HEADER)
            return;
        rx_seq_ = readBigEndian16(packet.data() + 14);
        header = MUX_V2_HEADER;
    }
    const std::uint8_t* payload = packet.data() + header;
    const std::size_t size = packet.size() - header;
    switch (protocol) {
    case PROTO_VERSION: handleVersion(payload, size); break;
    case PROTO_CONTROL:
        bridge::log::write(bridge::log::Level::Debug, fmt::format("usbmux CONTROL {}", hexPrefix(payload, size)));
        break;
    case PROTO_TCP: handleTcp(payload, size); break;
    default: bridge::log::info(fmt::format("usbmux: dropped packet of protocol {}", protocol)); break;
    }
}

void MuxDevice::handleVersion(const std::uint8_t* payload, std::size_t size)
{
    if (size < 8)
        throw MuxError("short usbmux VERSION packet");
    const std::uint32_t major = readBigEndian32(payload);
    const std::uint32_t minor = readBigEndian32(payload + 4);
    if (major != 1 && major != 2)
        throw MuxError(fmt::format("unsupported device mux version {}", major));
    std::lock_guard lock(lock_);
    // version_ is set first so that SETUP gets the 16-byte header, and ready_ last so that a
    // waiting connect() cannot send its SYN ahead of SETUP.
    version_ = static_cast<int>(major);
    bridge::log::info(fmt::format("usbmux device version {}.{}", major, minor));
    if (version_ == 2)
        sendPacket(PROTO_SETUP, Bytes{0x07});
    ready_ = true;
    readyChanged_.notify_all();
}

std::shared_ptr<MuxConnection> MuxDevice::lookup(std::uint16_t sport) const
{
    std::lock_guard lock(tableLock_);
    const auto found = table_.find(sport);
    return found == table_.end() ? nullptr : found->second;
}

void MuxDevice::handleTcp(const std::uint8_t* payload, std::size_t size)
{
    const TcpSegment segment = parse_tcp(payload, size);
    const std::shared_ptr<MuxConnection> connection = lookup(segment.destinationPort);
    if (!connection || connection->dport() != segment.sourcePort) {
        // A segment for an unknown port pair is answered with a reset, ports swapped. A reset
        // itself gets no answer, or two ends could keep resetting each other.
        if ((segment.flags & TH_RST) == 0)
            sendPacket(PROTO_TCP, build_tcp(segment.destinationPort, segment.sourcePort, 0, segment.sequence, TH_RST, 0));
        return;
    }
    connection->handleSegment(segment);
}

std::shared_ptr<MuxConnection> MuxDevice::connect(std::uint16_t port)
{
    return connect(port, limits_.connect);
}

std::shared_ptr<MuxConnection> MuxDevice::connect(std::uint16_t port, MuxLimits::Duration timeout)
{
    // The timeout applies here and again to wait_connected(), so a call can last longer than one
    // timeout.
    if (!waitReady(timeout))
        throw MuxError("usbmux version handshake not completed");
    std::shared_ptr<MuxConnection> connection;
    MuxLimits::Duration wait = timeout;
    {
        std::lock_guard lock(lock_);
        if (failure_)
            throw MuxError(*failure_);
        std::lock_guard table(tableLock_);
        std::uint16_t sport = next_port_;
        // Port 0 and ports in use are skipped, and the 16-bit cast wraps the search: after 65535,
        // next_port_ is 0 and the next call moves on to 1.
        for (int tried = 0; sport == 0 || table_.contains(sport); ++tried) {
            if (tried > 65536)
                throw MuxError("no free usbmux host port");
            sport = static_cast<std::uint16_t>(sport + 1);
        }
        next_port_ = static_cast<std::uint16_t>(sport + 1);
        connection = std::make_shared<MuxConnection>(shared_from_this(), sport, port, limits_);
        // Registered before the SYN goes out, because the reader may see the answer before
        // sendPacket() returns.
        table_[sport] = connection;
        // Applies to one connect after a resume: with the default limits, 10 s shrinks to 750 ms.
        if (resumeProbe_) {
            wait = std::min(wait, limits_.resumeProbe);
            resumeProbe_ = false;
        }
    }
    try {
        sendPacket(PROTO_TCP, build_tcp(connection->sport(), port, 0, 0, TH_SYN, TX_WINDOW));
        connection->wait_connected(wait);
    } catch (...) {
        connection->close();
        throw;
    }
    return connection;
}

void MuxDevice::forget(std::uint16_t sport, const MuxConnection* connection)
{
    // Declared before the lock guard, so a last reference is released after tableLock_ is
    // unlocked.
    std::shared_ptr<MuxConnection> dropped;
    std::lock_guard lock(tableLock_);
    const auto found = table_.find(sport);
    // The pointer is compared because the port may by now belong to a newer connection.
    if (found != table_.end() && found->second.get() == connection) {
        dropped = std::move(found->second);
        table_.erase(found);
    }
}

void MuxDevice::close_all()
{
    // Closing works on a copy, without tableLock_: forget() takes that non-recursive mutex, so a
    // call back into it would deadlock.
    std::vector<std::shared_ptr<MuxConnection>> copy;
    {
        std::lock_guard lock(tableLock_);
        for (const auto& [port, connection] : table_)
            copy.push_back(connection);
    }
    for (const auto& connection : copy)
        connection->close();
}

void MuxDevice::abort_all(const std::string& reason)
{
    {
        std::lock_guard lock(lock_);
        failure_ = reason;
        // Wakes waiters at once instead of letting them time out. A true waitReady() can therefore
        // mean failure, and callers check failure_ afterwards.
        ready_ = true;
        readyChanged_.notify_all();
    }
    std::vector<std::shared_ptr<MuxConnection>> copy;
    {
        std::lock_guard lock(tableLock_);
        for (const auto& [port, connection] : table_)
            copy.push_back(connection);
    }
    for (const auto& connection : copy)
        connection->abort(reason);
}

bool MuxDevice::waitReady(MuxLimits::Duration timeout)
{
    std::unique_lock lock(lock_);
    return readyChanged_.wait_for(lock, timeout, [&] { return ready_; });
}

int MuxDevice::version() const
{
    std::lock_guard lock(lock_);
    return version_;
}

std::optional<std::string> MuxDevice::failure_reason() const
{
    std::lock_guard lock(lock_);
    return failure_;
}

std::size_t MuxDevice::liveConnections() const
{
    std::lock_guard lock(tableLock_);
    return table_.size();
}

MuxSessionCounters MuxDevice::counters() const
{
    std::lock_guard lock(lock_);
    return {version_, tx_seq_, rx_seq_, next_port_};
}

std::optional<MuxSessionCounters> MuxDevice::checkpointState() const
{
    std::lock_guard lock(lock_);
    if ((version_ != 1 && version_ != 2) || liveConnections() != 0)
        return std::nullopt;
    return MuxSessionCounters{version_, tx_seq_, rx_seq_, next_port_};
}

void MuxDevice::importState(const MuxSessionCounters& counters)
{
    std::lock_guard lock(lock_);
    version_ = counters.version;
    tx_seq_ = counters.tx_seq;
    rx_seq_ = counters.rx_seq;
    next_port_ = counters.next_port;
    resumeProbe_ = true;
    // Stands in for the handshake: the imported version and counters are used as they are.
    ready_ = true;
    readyChanged_.notify_all();
}

void MuxDevice::rebind(MuxWriteFunction write, std::uint16_t wmax)
{
    std::lock_guard lock(lock_);
    write_ = std::move(write);
    wmax_ = wmax == 0 ? 512 : wmax;
    {
        std::lock_guard rx(rxLock_);
        // Drops any partial packet from the old transport, whose tail will not arrive on the new
        // one.
        assembler_ = PacketAssembler();
    }
    failure_.reset();
    resumeProbe_ = true;
}

} // namespace quillet
