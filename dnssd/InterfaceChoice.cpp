#include "InterfaceChoice.h"

#include <algorithm>

namespace dnssd {
namespace {

bool isUsable(const platform::net::NetworkInterface& candidate)
{
    return candidate.operational && candidate.hasUnicastAddress && candidate.multicast && candidate.index != 0
        && !candidate.loopback && !candidate.tunnel && !candidate.pointToPoint;
}

} // namespace

InterfaceChoice chooseInterface(std::uint32_t requested,
                                const std::optional<std::vector<platform::net::NetworkInterface>>& interfaces)
{
    if (interfaces && std::any_of(interfaces->begin(), interfaces->end(), isUsable))
        return {kAllInterfaces, true};
    if (requested != 0)
        return {requested, true};
    return {0, false};
}

} // namespace dnssd
