#pragma once
// A UDP port of the userspace stack: bound to the tunnel's host address on the tunnel's own
// interface, so the phone's datagrams to that address reach us without a system socket. Each
// datagram is one read. Loop thread only, apart from lwIP's callback, which hands every datagram
// to the loop.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct netif;

namespace bridge::netstack {

class DatagramReceiver {
public:
    struct State;

    // Binds an ephemeral port at `local` on `interface`; ConnectionFailed when the stack refuses.
    static std::shared_ptr<DatagramReceiver> open(const asio::any_io_executor& loop, netif* interface,
                                                  const std::string& local);
    ~DatagramReceiver();
    DatagramReceiver(const DatagramReceiver&) = delete;
    DatagramReceiver& operator=(const DatagramReceiver&) = delete;

    std::uint16_t port() const;
    // The next datagram, in arrival order; empty once the receiver is closed.
    asio::awaitable<std::vector<std::uint8_t>> read();
    // Lets the port go; a waiting read returns empty. Idempotent.
    void close();

private:
    explicit DatagramReceiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace bridge::netstack
