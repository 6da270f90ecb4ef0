#include "platform/network_adapters.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#include <ifaddrs.h>
#include <map>
#include <net/if.h>
#include <netinet/in.h>

namespace platform::net {
namespace {

// Every interface's alias by index, from the kernel's link table over rtnetlink (the process's
// own network namespace, which sysfs shows only when it was mounted there).
std::map<std::uint32_t, std::string> aliasesByIndex()
{
    std::map<std::uint32_t, std::string> aliases;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return aliases;
    struct {
        nlmsghdr header;
        ifinfomsg info;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.info.ifi_family = AF_UNSPEC;
    if (::send(fd, &request, request.header.nlmsg_len, 0) < 0) {
        ::close(fd);
        return aliases;
    }
    std::vector<char> buffer(65536);
    for (bool done = false; !done;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        auto length = static_cast<unsigned>(got);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (message->nlmsg_type != RTM_NEWLINK)
                continue;
            auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(message));
            auto attributeLength = static_cast<unsigned>(IFLA_PAYLOAD(message));
            for (auto* attribute = IFLA_RTA(info); RTA_OK(attribute, attributeLength);
                 attribute = RTA_NEXT(attribute, attributeLength)) {
                if (attribute->rta_type == IFLA_IFALIAS)
                    aliases[static_cast<std::uint32_t>(info->ifi_index)] =
                        std::string(static_cast<const char*>(RTA_DATA(attribute)),
                                    ::strnlen(static_cast<const char*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute)));
            }
        }
    }
    ::close(fd);
    return aliases;
}

unsigned prefixOf(const sockaddr* mask, bool ipv6)
{
    if (mask == nullptr)
        return 0;
    const auto* bytes = ipv6 ? reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr)
                             : reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    const int length = ipv6 ? 16 : 4;
    unsigned prefix = 0;
    for (int i = 0; i < length; ++i)
        prefix += static_cast<unsigned>(__builtin_popcount(bytes[i]));
    return prefix;
}

} // namespace

std::optional<std::vector<NetworkAdapter>> listNetworkAdapters()
{
    ifaddrs* rows = nullptr;
    if (::getifaddrs(&rows) != 0)
        return std::nullopt;
    std::map<std::string, NetworkAdapter> byName;
    for (const ifaddrs* row = rows; row != nullptr; row = row->ifa_next) {
        if (row->ifa_name == nullptr || row->ifa_addr == nullptr)
            continue;
        const int family = row->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        auto& adapter = byName[row->ifa_name];
        adapter.name = row->ifa_name;
        adapter.loopback = (row->ifa_flags & IFF_LOOPBACK) != 0;
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = family == AF_INET6
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(row->ifa_addr)->sin6_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(row->ifa_addr)->sin_addr);
        if (::inet_ntop(family, raw, text, sizeof text) == nullptr)
            continue;
        adapter.addresses.push_back({text, family == AF_INET6, prefixOf(row->ifa_netmask, family == AF_INET6)});
    }
    ::freeifaddrs(rows);
    std::vector<NetworkAdapter> adapters;
    const auto aliases = aliasesByIndex();
    for (auto& [name, adapter] : byName) {
        adapter.index = ::if_nametoindex(name.c_str());
        if (const auto alias = aliases.find(adapter.index); alias != aliases.end())
            adapter.friendlyName = alias->second;
        adapters.push_back(std::move(adapter));
    }
    std::sort(adapters.begin(), adapters.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    return adapters;
}

std::uint32_t interfaceIndex(const std::string& name)
{
    if (name.empty() || name.size() >= IF_NAMESIZE)
        return 0;
    return ::if_nametoindex(name.c_str());
}

std::vector<std::uint32_t> listInterfaceIndices()
{
    std::vector<std::uint32_t> indices;
    struct if_nameindex* list = ::if_nameindex();
    if (list == nullptr)
        return indices;
    for (const struct if_nameindex* entry = list; entry->if_index != 0; ++entry)
        indices.push_back(entry->if_index);
    ::if_freenameindex(list);
    std::sort(indices.begin(), indices.end());
    return indices;
}

} // namespace platform::net
