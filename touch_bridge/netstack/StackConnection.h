#pragma once
// One TCP connection of the userspace stack, offered to the bridge as an ordinary stream socket:
// the bridge's end of a socket pair, whose other end this class pumps to and from the lwIP
// connection on the event loop. Flow control holds both ways: the stack's receive window opens
// only as far as the bytes were written into the pair, and the pair is read only while the
// stack's send buffer has room.
#include "services/ServiceConnection.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>

struct netif;

namespace bridge::netstack {

class StackConnection {
public:
    struct State;

    // Connects from `local` on `interface` to [peer]:port. A refusal, a reset or an aborted
    // attempt throws a ConnectionFailed device failure; a cancelled attempt leaves nothing open.
    static asio::awaitable<std::shared_ptr<StackConnection>> connect(netif* interface, const std::string& local,
                                                                     const std::string& peer, std::uint16_t port);
    ~StackConnection();

    // The bridge's end; taken once, then the pump runs until both directions ended.
    services::StreamSocket takeSocket();
    // Resets the connection and ends the pump at once.
    void abort();
    // The same, unless the bridge has closed its end already: then the bytes it wrote last (a
    // GOAWAY, say) still go out, and the connection ends as TCP ends it.
    void abortUnlessClosing();
    bool finished() const;

private:
    explicit StackConnection(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace bridge::netstack
