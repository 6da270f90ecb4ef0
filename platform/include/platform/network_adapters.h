#pragma once
// The machine's network adapters as the wireless road needs them: each adapter's name, the
// friendly name a person gave it (Linux keeps it as the interface alias), its index and its
// addresses with their prefix lengths.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

struct AdapterAddress {
    std::string address; // numeric text, without a scope
    bool ipv6 = false;
    unsigned prefixLength = 0;
};

struct NetworkAdapter {
    std::string name;
    std::string friendlyName; // the interface alias (ip link set <name> alias ...), empty when none
    std::uint32_t index = 0;
    bool loopback = false;
    std::vector<AdapterAddress> addresses;
};

// Every adapter with an address, in index order; nothing when the system refuses the list.
std::optional<std::vector<NetworkAdapter>> listNetworkAdapters();

// The system's index of the interface of that name; 0 when there is none.
std::uint32_t interfaceIndex(const std::string& name);

// Every interface index the system lists, ascending; empty when it refuses the list.
std::vector<std::uint32_t> listInterfaceIndices();

} // namespace platform::net
