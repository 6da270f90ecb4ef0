#pragma once
// The dial plane of one tunnel: TCP connections to the phone's tunnel address through the
// userspace stack, each handed over as the bridge's ordinary stream socket, so lockdown-style
// services, RemoteXPC and TLS run on them unchanged.
#include "netstack/StackConnection.h"
#include "netstack/TunnelInterface.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bridge::netstack {

class DialPlane {
public:
    // Over `interface` (which outlives the plane) toward `address`, the interface's peer.
    DialPlane(TunnelInterface& interface, std::string address);
    ~DialPlane();
    DialPlane(const DialPlane&) = delete;
    DialPlane& operator=(const DialPlane&) = delete;

    // Throws BridgeFailure "TunnelProtocolError" when the interface has no such peer or is down.
    void open();
    // A connection to `port` on the phone; ConnectionFailed when it is refused, reset or the
    // plane is closed.
    asio::awaitable<services::StreamSocket> dial(std::uint16_t port);
    // Resets every connection the bridge still holds open (those it closed finish on their own,
    // or end with the interface); idempotent.
    asio::awaitable<void> close();
    bool isOpen() const { return open_; }
    const std::string& address() const { return address_; }
    TunnelInterface& interface() const { return interface_; }

private:
    TunnelInterface& interface_;
    std::string address_;
    bool open_ = false;
    // Handles on the connections handed out; finished ones are dropped at the next dial.
    std::vector<std::shared_ptr<StackConnection>> connections_;
};

} // namespace bridge::netstack
