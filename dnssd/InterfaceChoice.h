#pragma once
// On which network interface a registration goes out.
#include "platform/network_interfaces.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace dnssd {

inline constexpr std::uint32_t kAllInterfaces = 0xFFFFFFFF;

struct InterfaceChoice {
    std::uint32_t index = 0;
    bool determined = false;
};

// A usable interface (up, with an address, multicast, not loopback, tunnel or point-to-point)
// means every interface; without one, the requested index when it names one, else undetermined
// (the registration waits until an interface comes up). An unreadable list counts as none.
InterfaceChoice chooseInterface(std::uint32_t requested,
                                const std::optional<std::vector<platform::net::NetworkInterface>>& interfaces);

} // namespace dnssd
