#include "wireless/RouteHosts.h"

#include <asio/ip/address.hpp>
#include <asio/ip/address_v6.hpp>

#include <algorithm>
#include <set>

namespace bridge::wireless {
namespace {

bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<asio::ip::address> parse(const std::string& text)
{
    std::error_code error;
    auto address = asio::ip::make_address(text, error);
    if (error)
        return std::nullopt;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::address(asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()));
    return address;
}

// Whether `address` lies in network/prefix (both of one family).
bool contains(const platform::net::AdapterAddress& network, const asio::ip::address& address)
{
    const auto base = parse(network.address);
    if (!base || base->is_v6() != address.is_v6())
        return false;
    std::array<unsigned char, 16> a{};
    std::array<unsigned char, 16> b{};
    std::size_t bytes = 4;
    if (address.is_v6()) {
        const auto x = base->to_v6().to_bytes();
        const auto y = address.to_v6().to_bytes();
        std::copy(x.begin(), x.end(), a.begin());
        std::copy(y.begin(), y.end(), b.begin());
        bytes = 16;
    } else {
        const auto x = base->to_v4().to_bytes();
        const auto y = address.to_v4().to_bytes();
        std::copy(x.begin(), x.end(), a.begin());
        std::copy(y.begin(), y.end(), b.begin());
    }
    unsigned left = std::min<unsigned>(network.prefixLength, static_cast<unsigned>(bytes * 8));
    for (std::size_t i = 0; i < bytes && left > 0; ++i) {
        const unsigned bits = std::min(left, 8u);
        const unsigned mask = (0xFFu << (8 - bits)) & 0xFFu;
        if ((a[i] & mask) != (b[i] & mask))
            return false;
        left -= bits;
    }
    return true;
}

bool hasLinkLocal(const platform::net::NetworkAdapter& adapter)
{
    return std::any_of(adapter.addresses.begin(), adapter.addresses.end(),
                       [](const auto& address) { return address.ipv6 && isLinkLocal(address.address); });
}

} // namespace

bool isLinkLocal(const std::string& address)
{
    const auto parsed = parse(address);
    return parsed && parsed->is_v6() && parsed->to_v6().is_link_local();
}

std::string canonicalScopedHost(const std::string& address, const std::string& scope, const Adapters& adapters,
                                const InterfaceIndexLookup& indexOf)
{
    const auto parsed = parse(address);
    if (!parsed || !parsed->is_v6())
        throw InvalidScopeError("A scoped wireless host must be an IPv6 address.");
    if (allDigits(scope) && scope.size() <= 9 && std::stoul(scope) > 0)
        return address + "%" + std::to_string(std::stoul(scope));
    if (const std::uint32_t index = indexOf(scope); index > 0)
        return address + "%" + std::to_string(index);
    std::set<std::uint32_t> indices;
    for (const auto& adapter : adapters)
        if ((adapter.name == scope || adapter.friendlyName == scope) && adapter.index > 0)
            indices.insert(adapter.index);
    if (indices.size() != 1)
        throw InvalidScopeError("Wireless IPv6 interface has no unique active index.");
    return address + "%" + std::to_string(*indices.begin());
}

std::vector<std::string> routeHostsOf(const std::string& fullForm, const std::vector<std::string>& peers,
                                      const Adapters& adapters, const InterfaceIndexLookup& indexOf)
{
    const auto percent = fullForm.rfind('%');
    if (percent == std::string::npos)
        return {fullForm};
    const std::string address = fullForm.substr(0, percent);
    const std::string scope = fullForm.substr(percent + 1);
    if (!isLinkLocal(address) || allDigits(scope))
        return {canonicalScopedHost(address, scope, adapters, indexOf)};
    if (const std::uint32_t index = indexOf(scope); index > 0)
        return {address + "%" + std::to_string(index)};

    std::vector<asio::ip::address> ipv4Peers;
    for (const auto& peer : peers)
        if (const auto parsed = parse(peer.substr(0, peer.find('%'))); parsed && parsed->is_v4())
            ipv4Peers.push_back(*parsed);
    std::set<std::uint32_t> eligible;
    std::set<std::uint32_t> sameSubnet;
    for (const auto& adapter : adapters) {
        if (adapter.index == 0 || !hasLinkLocal(adapter))
            continue;
        eligible.insert(adapter.index);
        for (const auto& network : adapter.addresses)
            if (!network.ipv6
                && std::any_of(ipv4Peers.begin(), ipv4Peers.end(), [&](const auto& peer) { return contains(network, peer); }))
                sameSubnet.insert(adapter.index);
    }
    if (eligible.empty())
        return {canonicalScopedHost(address, scope, adapters, indexOf)};
    std::vector<std::string> hosts;
    for (const std::uint32_t index : sameSubnet.empty() ? eligible : sameSubnet)
        hosts.push_back(address + "%" + std::to_string(index));
    return hosts;
}

bool same_network_peer(const std::string& address, const std::string& peer)
{
    const auto a = parse(address);
    const auto b = parse(peer);
    return a && b && *a == *b;
}

mdns::AddressInterfaceLookup adapterDescription(Adapters adapters)
{
    return [adapters = std::move(adapters)](const std::string& text, bool ipv6, std::uint32_t senderScope)
               -> std::optional<std::string> {
        if (!ipv6)
            return std::nullopt;
        if (senderScope != 0) {
            for (const auto& adapter : adapters)
                if (adapter.index == senderScope)
                    return adapter.name;
        }
        const auto address = parse(text);
        if (!address)
            return std::nullopt;
        std::optional<std::string> owner;
        for (const auto& adapter : adapters) {
            if (adapter.loopback)
                continue;
            if (std::any_of(adapter.addresses.begin(), adapter.addresses.end(),
                            [&](const auto& network) { return contains(network, *address); })) {
                if (owner)
                    return std::nullopt; // more than one adapter could own it
                owner = adapter.name;
            }
        }
        return owner;
    };
}

} // namespace bridge::wireless
