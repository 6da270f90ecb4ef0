// Hostile bytes from the phone's usbmux interface: after an optional version handshake and one
// open connection (to port 7, as the host's port 1), any bytes, cut into reads of any size, go
// through the packet assembler, the session's dispatch and the connection's segment handling.
// A framing error fails the mux as the reader does; nothing crashes, hangs, leaks or lets a
// connection's inbox grow beyond its bound.
#include "BridgeLog.h"
#include "qt/usbmux_usb/MuxDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>

namespace {

using namespace quillet;

class DiscardedOutput final : public bridge::OutputSink {
public:
    void write(std::string_view) override {}
};

// Learns when the host has sent its SYN, so the answer can follow it.
struct SentPackets {
    std::mutex mutex;
    std::condition_variable changed;
    bool synSent = false;
};

void feedPacket(MuxDevice& mux, int version, std::uint32_t protocol, const Bytes& payload)
{
    const Bytes packet = build_mux_packet(version, protocol, payload, 0, 0);
    mux.feed(packet);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static DiscardedOutput discarded;
    static const bool quiet = (bridge::log::useBareMessages(discarded), true);
    (void)quiet;
    if (size < 2)
        return 0;
    // First byte: 0 no handshake, 1 or 2 that version's handshake (2 and up also opens a
    // connection); second byte: the largest read, 1..256 bytes.
    const int version = data[0] % 4;
    const std::size_t chunk = data[1] + 1u;
    data += 2;
    size -= 2;

    MuxLimits limits = MuxLimits{}.scaled(0.05);
    limits.inboxFullWindowBelow = 3072;
    limits.inboxLimit = 4096;
    auto sent = std::make_shared<SentPackets>();
    auto mux = std::make_shared<MuxDevice>(
        [sent](std::span<const std::uint8_t> packet) {
            // A host SYN: TCP protocol, flags at offset 13 of the TCP header after a v2 header.
            if (packet.size() >= MUX_V2_HEADER + TCP_HDR_LEN && readBigEndian32(packet.data()) == PROTO_TCP &&
                (packet[MUX_V2_HEADER + 13] & TH_SYN) != 0) {
                std::lock_guard lock(sent->mutex);
                sent->synSent = true;
                sent->changed.notify_all();
            }
        },
        512, "fuzzed", limits);
    mux->start();

    std::shared_ptr<MuxConnection> connection;
    if (version >= 1) {
        const int major = version == 1 ? 1 : 2;
        feedPacket(*mux, 1, PROTO_VERSION, build_version_payload(major, 0));
        if (major == 2) {
            auto opening = std::async(std::launch::async, [&] { return mux->connect(7, std::chrono::seconds(5)); });
            {
                std::unique_lock lock(sent->mutex);
                if (!sent->changed.wait_for(lock, std::chrono::seconds(5), [&] { return sent->synSent; })) {
                    std::fprintf(stderr, "the host sent no SYN within 5 s\n");
                    std::abort();
                }
            }
            feedPacket(*mux, 2, PROTO_TCP, build_tcp(7, 1, 0, 1, TH_SYN | TH_ACK, TX_WINDOW));
            connection = opening.get();
        }
    }

    std::size_t reads = 0;
    for (std::size_t offset = 0; offset < size; offset += chunk) {
        // Every fourth read the local side takes some of the inbox, which may reopen the window.
        if (connection && ++reads % 4 == 0)
            connection->recv(1000, std::chrono::milliseconds(0));
        try {
            mux->feed({data + offset, std::min(chunk, size - offset)});
        } catch (const MuxError& error) {
            mux->abort_all(error.what());
            break;
        }
        if (connection && connection->inboxSize() > limits.inboxLimit) {
            std::fprintf(stderr, "inbox holds %zu bytes over its bound\n", connection->inboxSize());
            std::abort();
        }
    }
    if (connection) {
        while (!connection->recv(65536, std::chrono::milliseconds(0)).empty()) {
        }
        connection->close();
    }
    mux->close_all();
    return 0;
}
