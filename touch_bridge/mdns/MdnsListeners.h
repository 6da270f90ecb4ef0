#pragma once
// The browser's own multicast-DNS sockets: one IPv4 and one IPv6 UDP socket on port 5353, both
// with address and port reuse so they bind beside a responder that already holds the port (the
// machine's avahi-daemon). The IPv4 socket joins 224.0.0.251 on every local IPv4 address, the
// IPv6 socket ff02::fb on every interface index; a question goes out once per interface. What
// both sockets receive lands in one bounded queue; a datagram that finds it full is dropped.
// Loop thread only.
#include "mdns/DiscoveryRecords.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bridge::mdns {

inline constexpr std::uint16_t kMdnsPort = 5353;

struct ListenerSetup {
    // Local IPv4 interface addresses, sorted as text; "0.0.0.0" alone when there are none.
    std::vector<std::string> ipv4Interfaces;
    std::vector<std::uint32_t> ipv6Indices;
    std::size_t maxQueuedDatagrams = 256;
    std::uint16_t port = kMdnsPort;
};

// The machine's interfaces as the listeners use them.
ListenerSetup localListenerSetup(std::size_t maxQueuedDatagrams);

struct ReceivedDatagram {
    std::vector<std::uint8_t> bytes;
    DatagramSource source;
};

class MdnsListeners {
public:
    // Opens what it can; MdnsDiscoveryError when neither family opened (nothing stays open).
    static std::unique_ptr<MdnsListeners> open(const asio::any_io_executor& executor, const ListenerSetup& setup);
    ~MdnsListeners();
    MdnsListeners(const MdnsListeners&) = delete;
    MdnsListeners& operator=(const MdnsListeners&) = delete;

    // Sends the datagram as a multicast question on every interface of each open family.
    void sendToAll(const std::vector<std::uint8_t>& datagram);
    // The next queued datagram, waiting until `until` at most.
    asio::awaitable<std::optional<ReceivedDatagram>> next(std::chrono::steady_clock::time_point until);
    void close();

    bool ipv4Open() const;
    bool ipv6Open() const;
    std::size_t dropped() const;
    std::size_t queued() const;

    // Shared with the receive tasks, which outlive a close until their reads are aborted.
    struct State;

private:
    explicit MdnsListeners(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace bridge::mdns
