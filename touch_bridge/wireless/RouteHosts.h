#pragma once
// From advertised addresses to the hosts of routes: an IPv6 link-local address needs the index
// of the interface it was heard on ("fe80::1%7"); a named scope is resolved through the system's
// interface names and the adapters' friendly names; an address heard without any usable scope
// takes the adapters on the phone's IPv4 subnet.
#include "mdns/DiscoveryRecords.h"

#include "platform/network_adapters.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bridge::wireless {

using Adapters = std::vector<platform::net::NetworkAdapter>;
// The system's index of an interface name; 0 when it does not know the name.
using InterfaceIndexLookup = std::function<std::uint32_t(const std::string& name)>;

// A scope that names no unique interface.
class InvalidScopeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "address%index" for an IPv6 address and its scope; InvalidScopeError when it names no unique
// active interface (or the address is not IPv6).
std::string canonicalScopedHost(const std::string& address, const std::string& scope, const Adapters& adapters,
                                const InterfaceIndexLookup& indexOf);

// The hosts one advertised address (its full form) gives; `peers` are the full forms of the
// answer's addresses.
std::vector<std::string> routeHostsOf(const std::string& fullForm, const std::vector<std::string>& peers,
                                      const Adapters& adapters, const InterfaceIndexLookup& indexOf);

// Whether both texts are the same IP address (an IPv4-mapped IPv6 address counts as its IPv4
// address; IPv6 scopes are kept). Addresses, not networks.
bool same_network_peer(const std::string& address, const std::string& peer);

// The interface an address heard by the browser belongs to: for IPv6 addresses, the adapter of
// the sender's scope, else the one adapter whose network holds the address; none for IPv4.
mdns::AddressInterfaceLookup adapterDescription(Adapters adapters);

bool isLinkLocal(const std::string& address);

} // namespace bridge::wireless
