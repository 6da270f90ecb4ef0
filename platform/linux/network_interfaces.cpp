#include "platform/network_interfaces.h"

#include <fstream>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <map>
#include <net/if.h>
#include <netinet/in.h>

namespace platform::net {
namespace {

// The link type from sysfs ("/sys/class/net/<name>/type"), an ARPHRD_ value.
std::optional<int> linkType(const std::string& name)
{
    std::ifstream file("/sys/class/net/" + name + "/type");
    int type = 0;
    if (file >> type)
        return type;
    return std::nullopt;
}

bool isTunnelType(int type)
{
    switch (type) {
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case 823: // ARPHRD_IP6GRE, not named by the C library
    case ARPHRD_NONE: // tun devices and WireGuard
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<std::vector<NetworkInterface>> listNetworkInterfaces()
{
    ifaddrs* addresses = nullptr;
    if (::getifaddrs(&addresses) != 0)
        return std::nullopt;
    // getifaddrs gives one row per address (and one AF_PACKET row per link); fold them by name.
    std::map<std::string, NetworkInterface> byName;
    for (const ifaddrs* row = addresses; row != nullptr; row = row->ifa_next) {
        if (row->ifa_name == nullptr)
            continue;
        auto& entry = byName[row->ifa_name];
        entry.name = row->ifa_name;
        const unsigned flags = row->ifa_flags;
        // IFF_RUNNING is the kernel's operational state: set only while the link carries traffic.
        entry.operational = (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
        entry.multicast = (flags & IFF_MULTICAST) != 0;
        entry.loopback = (flags & IFF_LOOPBACK) != 0;
        entry.pointToPoint = (flags & IFF_POINTOPOINT) != 0;
        if (row->ifa_addr != nullptr && (row->ifa_addr->sa_family == AF_INET || row->ifa_addr->sa_family == AF_INET6))
            entry.hasUnicastAddress = true;
    }
    ::freeifaddrs(addresses);

    std::vector<NetworkInterface> result;
    result.reserve(byName.size());
    for (auto& [name, entry] : byName) {
        entry.index = ::if_nametoindex(name.c_str());
        if (const auto type = linkType(name))
            entry.tunnel = isTunnelType(*type);
        result.push_back(std::move(entry));
    }
    return result;
}

} // namespace platform::net
