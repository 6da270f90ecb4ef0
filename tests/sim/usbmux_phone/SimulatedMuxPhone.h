#pragma once
// The device side of usbmux on the simulated phone's usbmux interface pipes: the VERSION
// answer (version 1 or 2), SETUP, connections opened by SYN and answered by SYN|ACK or RST,
// data under both windows, FIN and RST, CONTROL packets, and a service behind each port. Fault
// knobs make it misbehave the ways a phone's mux can.
#include "sim/phone_usb/BulkEndpointHandler.h"
#include "sim/usbmux_phone/MuxPortService.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tavrin::sim {

struct MuxPhoneFaults {
    bool noVersionAnswer = false;    // VERSION is never answered
    std::uint32_t versionMajor = 0;  // answer with this major instead (3: unsupported)
    std::uint32_t advertisedWindow = 262144; // the phone's receive window in bytes (0: stalled)
    bool ignoreTcp = false;          // the mux state was lost: TCP packets go unanswered
};

struct MuxPhoneCounters {
    std::uint64_t versionRequests = 0;
    std::uint64_t setupPackets = 0;
    std::uint64_t syns = 0;
    std::uint64_t rstsFromHost = 0;
    std::uint64_t zeroLengthWrites = 0;
    std::uint64_t hostPackets = 0;
    // Host packets that carried the 8-byte header after version 2 was agreed, or the other way.
    std::uint64_t wrongHeaders = 0;
    std::uint16_t lastHostTxSeq = 0;
    std::uint16_t lastHostRxSeq = 0;
    std::uint16_t setupTxSeq = 0;
    std::uint16_t setupRxSeq = 0;
};

class SimulatedMuxPhone final : public BulkEndpointHandler {
public:
    explicit SimulatedMuxPhone(int version = 2);

    void addService(std::uint16_t port, MuxServiceFactory factory);
    void setFaults(const MuxPhoneFaults& faults);
    // Phone to host, outside any connection.
    void sendControl(std::vector<std::uint8_t> payload);
    void sendRawPacket(std::vector<std::uint8_t> bytes);
    // A segment from a phone port to a host port, whatever the phone's table says.
    void sendSegment(std::uint16_t phonePort, std::uint16_t hostPort, std::uint8_t flags,
                     std::vector<std::uint8_t> data = {});
    // Opens the window of every connection that the phone advertised as closed.
    void openWindow(std::uint32_t window);
    // Closes the connection on the phone's side (FIN, with data when given).
    void finish(std::uint16_t hostPort, std::vector<std::uint8_t> data = {});

    MuxPhoneCounters counters() const;
    std::size_t openConnections() const;
    // The host ports of every SYN, in order.
    std::vector<std::uint16_t> synPorts() const;
    // The whole host packets as they arrived (tests read headers from them).
    std::vector<std::vector<std::uint8_t>> hostPackets() const;
    // Forgets the agreed version, as a phone that restarted its mux.
    void loseState();

    std::size_t hostWrote(std::span<const std::uint8_t> bytes) override;
    DeviceBytes nextDeviceBytes(std::span<std::uint8_t> out) override;
    void setDeviceBytesReady(std::function<void()> ready) override;
    void pipesClosed() override;

private:
    struct Connection {
        std::uint16_t hostPort = 0;
        std::uint16_t phonePort = 0;
        std::uint32_t seq = 0;      // next byte the phone sends
        std::uint32_t ack = 0;      // next byte the phone expects
        std::uint32_t hostAck = 0;  // what the host acknowledged
        std::uint32_t hostWindow = 0;
        std::deque<std::uint8_t> pending; // waiting for the host's window
        bool closeAfterPending = false;
        std::unique_ptr<MuxPortService> service;
    };

    void handlePacketLocked(const std::vector<std::uint8_t>& packet);
    void handleTcpLocked(const std::uint8_t* payload, std::size_t size);
    void sendPacketLocked(std::uint32_t protocol, const std::vector<std::uint8_t>& payload);
    void sendSegmentLocked(Connection& connection, std::uint8_t flags, std::span<const std::uint8_t> data = {});
    void applyOutputLocked(Connection& connection, MuxServiceOutput output);
    void flushLocked(Connection& connection);
    void notify();

    const int supportedVersion_;
    mutable std::mutex lock_;
    MuxPhoneFaults faults_;
    std::map<std::uint16_t, MuxServiceFactory> services_;
    std::map<std::uint16_t, Connection> connections_;
    int version_ = 0;
    std::uint16_t txSeq_ = 0;
    std::uint16_t hostTxSeq_ = 0;
    std::vector<std::uint8_t> inbound_;
    std::deque<std::vector<std::uint8_t>> outbound_;
    std::size_t outboundOffset_ = 0;
    MuxPhoneCounters counters_;
    std::vector<std::uint16_t> synPorts_;
    std::vector<std::vector<std::uint8_t>> hostPacketLog_;
    std::function<void()> ready_;
};

} // namespace tavrin::sim
