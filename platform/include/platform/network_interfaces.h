#pragma once
// The machine's network interfaces as a registration sees them: whether each one is up, has an
// address, carries multicast, and what kind of link it is.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

struct NetworkInterface {
    std::string name;
    std::uint32_t index = 0;
    // The link is administratively up and carries traffic (operational state up).
    bool operational = false;
    bool hasUnicastAddress = false;
    bool multicast = false;
    bool loopback = false;
    bool pointToPoint = false;
    // An IP-in-IP, GRE, SIT or tun-style link: traffic leaves through another interface.
    bool tunnel = false;
};

// Every interface with its addresses of all families, or nothing when the list cannot be read.
std::optional<std::vector<NetworkInterface>> listNetworkInterfaces();

} // namespace platform::net
