#include "sim/usbmux_phone/SimulatedMuxPhone.h"

#include <algorithm>

namespace tavrin::sim {
namespace {

constexpr std::uint32_t kVersion = 0;
constexpr std::uint32_t kControl = 1;
constexpr std::uint32_t kSetup = 2;
constexpr std::uint32_t kTcp = 6;
constexpr std::uint32_t kMagic = 0xFEEDFACE;
constexpr std::uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kAck = 0x10;
// The most data the phone puts in one segment.
constexpr std::size_t kPhoneSegment = 65536 - 16 - 20;
// Host packets kept for the tests to read; the rest are only counted.
constexpr std::size_t kLoggedPackets = 64;

std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

std::vector<std::uint8_t> segment(std::uint16_t source, std::uint16_t destination, std::uint32_t seq, std::uint32_t ack,
                                  std::uint8_t flags, std::uint32_t window, std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> out;
    out.reserve(20 + data.size());
    put16(out, source);
    put16(out, destination);
    put32(out, seq);
    put32(out, ack);
    out.push_back(0x50);
    out.push_back(flags);
    put16(out, static_cast<std::uint16_t>(std::min<std::uint32_t>(window >> 8, 0xFFFF)));
    put16(out, 0);
    put16(out, 0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace

SimulatedMuxPhone::SimulatedMuxPhone(int version) : supportedVersion_(version) {}

void SimulatedMuxPhone::addService(std::uint16_t port, MuxServiceFactory factory)
{
    std::lock_guard lock(lock_);
    services_[port] = std::move(factory);
}

void SimulatedMuxPhone::setFaults(const MuxPhoneFaults& faults)
{
    std::lock_guard lock(lock_);
    faults_ = faults;
}

void SimulatedMuxPhone::loseState()
{
    std::lock_guard lock(lock_);
    version_ = 0;
    connections_.clear();
    inbound_.clear();
    faults_.ignoreTcp = true;
}

void SimulatedMuxPhone::sendPacketLocked(std::uint32_t protocol, const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> packet;
    put32(packet, protocol);
    const bool v2 = version_ >= 2;
    put32(packet, static_cast<std::uint32_t>((v2 ? 16 : 8) + payload.size()));
    if (v2) {
        put32(packet, kMagic);
        put16(packet, txSeq_++);
        put16(packet, hostTxSeq_);
    }
    packet.insert(packet.end(), payload.begin(), payload.end());
    outbound_.push_back(std::move(packet));
}

void SimulatedMuxPhone::sendSegmentLocked(Connection& connection, std::uint8_t flags, std::span<const std::uint8_t> data)
{
    sendPacketLocked(kTcp, segment(connection.phonePort, connection.hostPort, connection.seq, connection.ack, flags,
                                   faults_.advertisedWindow, data));
}

void SimulatedMuxPhone::flushLocked(Connection& connection)
{
    while (!connection.pending.empty()) {
        const std::uint32_t inflight = connection.seq - connection.hostAck;
        if (inflight >= connection.hostWindow)
            return;
        const std::size_t piece = std::min({static_cast<std::size_t>(connection.hostWindow - inflight),
                                            connection.pending.size(), kPhoneSegment});
        std::vector<std::uint8_t> data(connection.pending.begin(),
                                       connection.pending.begin() + static_cast<std::ptrdiff_t>(piece));
        connection.pending.erase(connection.pending.begin(), connection.pending.begin() + static_cast<std::ptrdiff_t>(piece));
        sendSegmentLocked(connection, kAck, data);
        connection.seq += static_cast<std::uint32_t>(piece);
    }
    if (connection.closeAfterPending) {
        connection.closeAfterPending = false;
        sendSegmentLocked(connection, kFin | kAck);
        connection.seq += 1;
    }
}

void SimulatedMuxPhone::applyOutputLocked(Connection& connection, MuxServiceOutput output)
{
    connection.pending.insert(connection.pending.end(), output.bytes.begin(), output.bytes.end());
    connection.closeAfterPending = connection.closeAfterPending || output.close;
    flushLocked(connection);
}

void SimulatedMuxPhone::handleTcpLocked(const std::uint8_t* payload, std::size_t size)
{
    if (size < 20 || faults_.ignoreTcp)
        return;
    const std::uint16_t hostPort = be16(payload);
    const std::uint16_t phonePort = be16(payload + 2);
    const std::uint32_t seq = be32(payload + 4);
    const std::uint32_t ack = be32(payload + 8);
    const std::size_t offset = std::size_t{static_cast<std::uint8_t>(payload[12] >> 4)} * 4;
    const std::uint8_t flags = payload[13];
    const std::uint32_t window = std::uint32_t{be16(payload + 14)} << 8;
    const std::span<const std::uint8_t> data(payload + std::min(offset, size), size - std::min(offset, size));

    if ((flags & kSyn) != 0 && (flags & kAck) == 0) {
        ++counters_.syns;
        synPorts_.push_back(hostPort);
        const auto service = services_.find(phonePort);
        if (service == services_.end()) {
            sendPacketLocked(kTcp, segment(phonePort, hostPort, 0, seq + 1, kRst | kAck, 0, {}));
            return;
        }
        Connection& connection = connections_[hostPort];
        connection = Connection{};
        connection.hostPort = hostPort;
        connection.phonePort = phonePort;
        connection.ack = seq + 1;
        connection.hostWindow = window;
        connection.service = service->second();
        sendSegmentLocked(connection, kSyn | kAck);
        connection.seq = 1;
        connection.hostAck = 1;
        applyOutputLocked(connection, connection.service->opened());
        return;
    }
    const auto found = connections_.find(hostPort);
    if (found == connections_.end() || found->second.phonePort != phonePort) {
        if ((flags & kRst) == 0)
            sendPacketLocked(kTcp, segment(phonePort, hostPort, 0, seq, kRst, 0, {}));
        return;
    }
    Connection& connection = found->second;
    if ((flags & kRst) != 0) {
        ++counters_.rstsFromHost;
        connections_.erase(found);
        return;
    }
    connection.hostAck = ack;
    connection.hostWindow = window;
    if (!data.empty()) {
        connection.ack = seq + static_cast<std::uint32_t>(data.size());
        MuxServiceOutput output = connection.service->received(data);
        sendSegmentLocked(connection, kAck);
        applyOutputLocked(connection, std::move(output));
    } else {
        flushLocked(connection);
    }
    if ((flags & kFin) != 0) {
        connection.ack += 1;
        sendSegmentLocked(connection, kAck);
        connections_.erase(hostPort);
    }
}

void SimulatedMuxPhone::handlePacketLocked(const std::vector<std::uint8_t>& packet)
{
    ++counters_.hostPackets;
    if (hostPacketLog_.size() < kLoggedPackets)
        hostPacketLog_.push_back(packet);
    const std::uint32_t protocol = be32(packet.data());
    const bool v2Header = packet.size() >= 16 && be32(packet.data() + 8) == kMagic;
    std::size_t header = 8;
    if (version_ >= 2) {
        if (!v2Header) {
            ++counters_.wrongHeaders;
            return;
        }
        header = 16;
        counters_.lastHostTxSeq = be16(packet.data() + 12);
        counters_.lastHostRxSeq = be16(packet.data() + 14);
        hostTxSeq_ = counters_.lastHostTxSeq;
    } else if (v2Header && protocol != kVersion) {
        ++counters_.wrongHeaders;
    }
    const std::uint8_t* payload = packet.data() + header;
    const std::size_t size = packet.size() - header;
    switch (protocol) {
    case kVersion: {
        ++counters_.versionRequests;
        if (faults_.noVersionAnswer)
            return;
        const std::uint32_t major = faults_.versionMajor != 0 ? faults_.versionMajor : static_cast<std::uint32_t>(supportedVersion_);
        std::vector<std::uint8_t> answer;
        put32(answer, major);
        put32(answer, 0);
        put32(answer, 0);
        version_ = 0;
        sendPacketLocked(kVersion, answer);
        if (major == 1 || major == 2) {
            version_ = static_cast<int>(major);
            faults_.ignoreTcp = false;
        }
        txSeq_ = 0;
        return;
    }
    case kSetup:
        ++counters_.setupPackets;
        counters_.setupTxSeq = counters_.lastHostTxSeq;
        counters_.setupRxSeq = counters_.lastHostRxSeq;
        return;
    case kTcp: handleTcpLocked(payload, size); return;
    default: return;
    }
}

std::size_t SimulatedMuxPhone::hostWrote(std::span<const std::uint8_t> bytes)
{
    bool queued = false;
    {
        std::lock_guard lock(lock_);
        if (bytes.empty()) {
            ++counters_.zeroLengthWrites;
            return 0;
        }
        const std::size_t before = outbound_.size();
        inbound_.insert(inbound_.end(), bytes.begin(), bytes.end());
        std::size_t from = 0;
        while (inbound_.size() - from >= 8) {
            const std::uint32_t length = be32(inbound_.data() + from + 4);
            if (length < 8) {
                inbound_.clear();
                from = 0;
                break;
            }
            if (inbound_.size() - from < length)
                break;
            handlePacketLocked(std::vector<std::uint8_t>(inbound_.begin() + static_cast<std::ptrdiff_t>(from),
                                                         inbound_.begin() + static_cast<std::ptrdiff_t>(from + length)));
            from += length;
        }
        inbound_.erase(inbound_.begin(), inbound_.begin() + static_cast<std::ptrdiff_t>(from));
        queued = outbound_.size() != before;
    }
    if (queued)
        notify();
    return bytes.size();
}

DeviceBytes SimulatedMuxPhone::nextDeviceBytes(std::span<std::uint8_t> out)
{
    std::lock_guard lock(lock_);
    if (outbound_.empty())
        return {};
    const std::vector<std::uint8_t>& packet = outbound_.front();
    const std::size_t count = std::min(out.size(), packet.size() - outboundOffset_);
    std::copy_n(packet.begin() + static_cast<std::ptrdiff_t>(outboundOffset_), count, out.begin());
    outboundOffset_ += count;
    DeviceBytes bytes{count, false};
    if (outboundOffset_ == packet.size()) {
        outbound_.pop_front();
        outboundOffset_ = 0;
        bytes.endsTransfer = true;
    }
    return bytes;
}

void SimulatedMuxPhone::setDeviceBytesReady(std::function<void()> ready)
{
    std::lock_guard lock(lock_);
    ready_ = std::move(ready);
}

void SimulatedMuxPhone::pipesClosed()
{
    std::lock_guard lock(lock_);
    outbound_.clear();
    outboundOffset_ = 0;
    inbound_.clear();
}

void SimulatedMuxPhone::notify()
{
    std::function<void()> ready;
    {
        std::lock_guard lock(lock_);
        ready = ready_;
    }
    if (ready)
        ready();
}

void SimulatedMuxPhone::sendControl(std::vector<std::uint8_t> payload)
{
    {
        std::lock_guard lock(lock_);
        sendPacketLocked(kControl, payload);
    }
    notify();
}

void SimulatedMuxPhone::sendRawPacket(std::vector<std::uint8_t> bytes)
{
    {
        std::lock_guard lock(lock_);
        outbound_.push_back(std::move(bytes));
    }
    notify();
}

void SimulatedMuxPhone::sendSegment(std::uint16_t phonePort, std::uint16_t hostPort, std::uint8_t flags,
                                    std::vector<std::uint8_t> data)
{
    {
        std::lock_guard lock(lock_);
        sendPacketLocked(kTcp, segment(phonePort, hostPort, 1000, 0, flags, faults_.advertisedWindow, data));
    }
    notify();
}

void SimulatedMuxPhone::openWindow(std::uint32_t window)
{
    {
        std::lock_guard lock(lock_);
        faults_.advertisedWindow = window;
        for (auto& [port, connection] : connections_)
            sendSegmentLocked(connection, kAck);
    }
    notify();
}

void SimulatedMuxPhone::finish(std::uint16_t hostPort, std::vector<std::uint8_t> data)
{
    {
        std::lock_guard lock(lock_);
        const auto found = connections_.find(hostPort);
        if (found == connections_.end())
            return;
        sendSegmentLocked(found->second, kFin | kAck, data);
        connections_.erase(found);
    }
    notify();
}

MuxPhoneCounters SimulatedMuxPhone::counters() const
{
    std::lock_guard lock(lock_);
    return counters_;
}

std::size_t SimulatedMuxPhone::openConnections() const
{
    std::lock_guard lock(lock_);
    return connections_.size();
}

std::vector<std::uint16_t> SimulatedMuxPhone::synPorts() const
{
    std::lock_guard lock(lock_);
    return synPorts_;
}

std::vector<std::vector<std::uint8_t>> SimulatedMuxPhone::hostPackets() const
{
    std::lock_guard lock(lock_);
    return hostPacketLog_;
}

} // namespace tavrin::sim
