#include "mdns/DiscoveryRecords.h"

#include <asio/ip/address_v6.hpp>

#include <algorithm>

namespace bridge::mdns {
namespace {

bool isLinkLocalIpv6(const std::string& address)
{
    std::error_code error;
    const auto parsed = asio::ip::make_address_v6(address, error);
    return !error && parsed.is_link_local();
}

template <typename Map>
bool mayHold(const Map& map, const std::string& key, std::size_t cap)
{
    return map.count(key) != 0 || map.size() < cap;
}

} // namespace

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string normaliseServiceType(const std::string& type)
{
    std::string normal = type;
    while (!normal.empty() && normal.back() == '.')
        normal.pop_back();
    return lowerAscii(normal) + ".";
}

DiscoveryRecords::DiscoveryRecords(std::string serviceType, DiscoveryCaps caps, AddressInterfaceLookup lookup)
    : serviceType_(normaliseServiceType(serviceType)), caps_(caps), lookup_(std::move(lookup))
{
}

bool DiscoveryRecords::underServiceType(const std::string& name) const
{
    return name.size() > serviceType_.size() + 1 && name.compare(name.size() - serviceType_.size(), serviceType_.size(), serviceType_) == 0
        && name[name.size() - serviceType_.size() - 1] == '.';
}

void DiscoveryRecords::apply(const DnsMessage& message, const DatagramSource& source)
{
    for (const auto& record : message.records) {
        if (wireNameLength(record.name) > kMaxWireNameBytes
            || ((record.type == kTypePtr || record.type == kTypeSrv) && wireNameLength(record.target) > kMaxWireNameBytes))
            return;
    }
    for (const auto& record : message.records)
        apply(record, source);
}

void DiscoveryRecords::apply(const DnsRecord& record, const DatagramSource& source)
{
    const std::string name = lowerAscii(record.name);
    switch (record.type) {
    case kTypePtr:
        applyPtr(name, record);
        break;
    case kTypeSrv:
        applySrv(name, record);
        break;
    case kTypeTxt:
        applyTxt(name, record);
        break;
    case kTypeA:
    case kTypeAaaa:
        applyAddress(name, record, source);
        break;
    default:
        break;
    }
}

void DiscoveryRecords::applyPtr(const std::string& name, const DnsRecord& record)
{
    if (name != serviceType_)
        return;
    const std::string target = lowerAscii(record.target);
    if (record.ttl == 0) {
        instances_.erase(target);
        return;
    }
    if (underServiceType(target) && instances_.size() < caps_.names)
        instances_.insert(target);
}

void DiscoveryRecords::applySrv(const std::string& name, const DnsRecord& record)
{
    if (!underServiceType(name) || record.target.empty() || record.target == "." || record.port == 0)
        return;
    const Target key{lowerAscii(record.target), record.port};
    if (record.ttl == 0) {
        const auto entry = targets_.find(name);
        if (entry == targets_.end())
            return;
        std::erase(entry->second, key);
        if (entry->second.empty())
            targets_.erase(entry);
        return;
    }
    if (!mayHold(targets_, name, caps_.names))
        return;
    auto& keys = targets_[name];
    if (std::find(keys.begin(), keys.end(), key) == keys.end() && keys.size() < caps_.targetsPerInstance)
        keys.push_back(key);
}

void DiscoveryRecords::applyTxt(const std::string& name, const DnsRecord& record)
{
    if (!underServiceType(name))
        return;
    if (record.ttl == 0) {
        properties_.erase(name);
        return;
    }
    if (mayHold(properties_, name, caps_.names))
        properties_[name] = record.txt;
}

bool DiscoveryRecords::namedBySrv(const std::string& host) const
{
    for (const auto& [instance, keys] : targets_)
        for (const auto& key : keys)
            if (key.first == host)
                return true;
    return false;
}

void DiscoveryRecords::dropUnnamedHost()
{
    auto oldest = hosts_.end();
    for (auto it = hosts_.begin(); it != hosts_.end(); ++it)
        if (!namedBySrv(it->first) && (oldest == hosts_.end() || it->second.firstSeen < oldest->second.firstSeen))
            oldest = it;
    if (oldest != hosts_.end())
        hosts_.erase(oldest);
}

void DiscoveryRecords::applyAddress(const std::string& name, const DnsRecord& record, const DatagramSource& source)
{
    if (record.address.empty())
        return;
    if (record.ttl == 0) {
        const auto host = hosts_.find(name);
        if (host == hosts_.end())
            return;
        std::erase_if(host->second.addresses, [&](const HeardAddress& heard) { return heard.address == record.address; });
        if (host->second.addresses.empty())
            hosts_.erase(host);
        return;
    }
    const bool ipv6 = record.type == kTypeAaaa;
    const bool linkLocal = ipv6 && isLinkLocalIpv6(record.address);
    std::optional<std::string> interfaceName;
    if (linkLocal && source.ipv6 && source.scopeId != 0)
        interfaceName = std::to_string(source.scopeId);
    else if (lookup_)
        interfaceName = lookup_(record.address, ipv6, source.ipv6 ? source.scopeId : 0);
    if (linkLocal && !interfaceName)
        return;
    if (hosts_.count(name) == 0 && hosts_.size() >= caps_.names && namedBySrv(name))
        dropUnnamedHost();
    if (!mayHold(hosts_, name, caps_.names))
        return;
    auto [host, added] = hosts_.try_emplace(name);
    if (added)
        host->second.firstSeen = hostSequence_++;
    const HeardAddress heard{record.address, interfaceName};
    auto& addresses = host->second.addresses;
    if (std::find(addresses.begin(), addresses.end(), heard) == addresses.end() && addresses.size() < caps_.addressesPerHost)
        addresses.push_back(heard);
}

std::vector<DnsQuestion> DiscoveryRecords::pendingQuestions() const
{
    std::vector<DnsQuestion> questions{{serviceType_, kTypePtr, false}};
    for (const auto& instance : instances_)
        if (targets_.count(instance) == 0)
            questions.push_back({instance, kTypeSrv, false});
    std::set<std::string> hosts;
    for (const auto& [instance, keys] : targets_)
        for (const auto& key : keys)
            hosts.insert(key.first);
    for (const auto& host : hosts) {
        bool haveV4 = false;
        bool haveV6 = false;
        if (const auto held = hosts_.find(host); held != hosts_.end())
            for (const auto& heard : held->second.addresses)
                (heard.address.find(':') == std::string::npos ? haveV4 : haveV6) = true;
        if (!haveV4)
            questions.push_back({host, kTypeA, false});
        if (!haveV6)
            questions.push_back({host, kTypeAaaa, false});
    }
    std::sort(questions.begin(), questions.end(), [](const DnsQuestion& a, const DnsQuestion& b) {
        return a.name != b.name ? a.name < b.name : a.type < b.type;
    });
    return questions;
}

std::vector<ServiceAnswer> DiscoveryRecords::answers() const
{
    std::vector<ServiceAnswer> answers;
    for (const auto& instance : instances_) {
        const auto keys = targets_.find(instance);
        if (keys == targets_.end())
            continue;
        const auto properties = properties_.find(instance);
        for (const auto& [host, port] : keys->second) {
            ServiceAnswer answer;
            answer.instance = instance;
            answer.host = host.size() > 1 && host.back() == '.' ? host.substr(0, host.size() - 1) : host;
            answer.port = port;
            if (const auto held = hosts_.find(host); held != hosts_.end())
                answer.addresses = held->second.addresses;
            if (properties != properties_.end())
                answer.properties = properties->second;
            answers.push_back(std::move(answer));
        }
    }
    return answers;
}

} // namespace bridge::mdns
