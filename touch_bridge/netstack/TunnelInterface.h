#pragma once
// A userspace network interface for one tunnel: an lwIP netif that holds the address the phone
// assigned to us and hands every packet the stack sends to the tunnel's interface reader. The
// packets the phone sends come in through `input`. No system adapter and no privileges are
// involved: the packets only ever travel inside the tunnel's stream.
#include "tunnel/TunnelFraming.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct netif;

namespace bridge::netstack {

class TunnelInterface {
public:
    // `loop` is the event loop the outgoing packets are handed to. Throws BridgeFailure
    // "TunnelProtocolError" when the handshake's address is no IPv6 address.
    TunnelInterface(asio::any_io_executor loop, const tunnel::TunnelParameters& parameters);
    ~TunnelInterface();
    TunnelInterface(const TunnelInterface&) = delete;
    TunnelInterface& operator=(const TunnelInterface&) = delete;

    // The phone's end of the tunnel, which the dial plane connects to.
    void setPeer(const std::string& address);
    const std::optional<std::string>& peer() const { return peer_; }
    const std::string& localAddress() const { return localAddress_; }

    // One packet from the phone into the stack (any thread).
    void input(const std::vector<std::uint8_t>& packet);
    // The packets the stack sent to the phone since the last call, back to back as the tunnel's
    // stream carries them (at least one, about `limit` bytes at most, so a burst costs one write);
    // nothing once the interface is closed.
    asio::awaitable<std::optional<std::vector<std::uint8_t>>> nextOutgoing(std::size_t limit = 262144);
    // Takes the interface down and ends the interface reader; idempotent.
    void close();
    bool isOpen() const;

    netif* lwipInterface() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::string localAddress_;
    std::optional<std::string> peer_;
};

} // namespace bridge::netstack
