#pragma once
// What one browse has learnt of a DNS-SD service type: the instance set from PTR records, each
// instance's SRV targets and TXT data, and the addresses of the hosts. Every set is capped, so a
// noisy network cannot grow it without limit; a record with TTL 0 withdraws what it names.
#include "mdns/DnsMessage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bridge::mdns {

struct DiscoveryCaps {
    std::size_t names = 256;             // instances, instances with SRV, with TXT, hosts: each
    std::size_t targetsPerInstance = 16;
    std::size_t addressesPerHost = 32;
};

// Where a datagram came from: its family and, for IPv6, the scope the kernel gave it.
struct DatagramSource {
    bool ipv6 = false;
    std::uint32_t scopeId = 0;
};

// The interface an address belongs to (address text, IPv6 or not, the sender's scope), or none.
using AddressInterfaceLookup =
    std::function<std::optional<std::string>(const std::string& address, bool ipv6, std::uint32_t senderScope)>;

struct HeardAddress {
    std::string address;
    std::optional<std::string> interfaceName;

    // The address with "%" and the interface when it has one.
    std::string fullForm() const { return interfaceName ? address + "%" + *interfaceName : address; }
    bool operator==(const HeardAddress&) const = default;
};

// One instance's SRV target with what is known of it: the browser's answer.
struct ServiceAnswer {
    std::string instance;                // lower case, with the trailing dot
    std::string host;                    // lower case, without the trailing dot
    std::uint16_t port = 0;
    std::vector<HeardAddress> addresses; // in the order first heard
    std::vector<std::string> properties; // the TXT strings, empty when none
};

// Trailing dots removed, A-Z lowered (no other letters), one trailing dot added.
std::string normaliseServiceType(const std::string& type);
std::string lowerAscii(std::string text);

class DiscoveryRecords {
public:
    DiscoveryRecords(std::string serviceType, DiscoveryCaps caps = {}, AddressInterfaceLookup lookup = {});

    // Applies every record of a parsed datagram; a datagram that carries an oversized name is
    // ignored whole (the parser already refuses those).
    void apply(const DnsMessage& message, const DatagramSource& source);
    void apply(const DnsRecord& record, const DatagramSource& source);

    // The questions of the next round, sorted by name and type.
    std::vector<DnsQuestion> pendingQuestions() const;
    std::vector<ServiceAnswer> answers() const;

    const std::string& serviceType() const { return serviceType_; }
    std::size_t instanceCount() const { return instances_.size(); }
    std::size_t hostCount() const { return hosts_.size(); }

private:
    using Target = std::pair<std::string, std::uint16_t>;
    struct Host {
        std::vector<HeardAddress> addresses;
        std::uint64_t firstSeen = 0;
    };

    bool underServiceType(const std::string& name) const;
    void applyPtr(const std::string& name, const DnsRecord& record);
    void applySrv(const std::string& name, const DnsRecord& record);
    void applyTxt(const std::string& name, const DnsRecord& record);
    void applyAddress(const std::string& name, const DnsRecord& record, const DatagramSource& source);
    bool namedBySrv(const std::string& host) const;
    void dropUnnamedHost();

    std::string serviceType_;
    DiscoveryCaps caps_;
    AddressInterfaceLookup lookup_;
    std::set<std::string> instances_;
    std::map<std::string, std::vector<Target>> targets_;
    std::map<std::string, std::vector<std::string>> properties_;
    std::map<std::string, Host> hosts_;
    std::uint64_t hostSequence_ = 0;
};

} // namespace bridge::mdns
