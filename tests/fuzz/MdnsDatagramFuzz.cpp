// Hostile multicast-DNS datagrams: the parser takes each whole or not at all (pointer loops,
// names past 255 bytes, counts past the datagram), and whatever parses is applied to a browse's
// record set with small caps, which must hold them.
#include "mdns/DiscoveryRecords.h"
#include "mdns/DnsMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto message = bridge::mdns::parseDnsMessage(std::span<const std::uint8_t>(data, size));
    if (!message)
        return 0;
    for (const auto& record : message->records)
        if (bridge::mdns::wireNameLength(record.name) > bridge::mdns::kMaxWireNameBytes)
            std::abort();
    bridge::mdns::DiscoveryRecords records("_remotepairing._tcp.local.", {4, 2, 3},
                                           [](const std::string&, bool ipv6, std::uint32_t) {
                                               return ipv6 ? std::optional<std::string>("wlan0") : std::nullopt;
                                           });
    records.apply(*message, {size % 2 == 0, static_cast<std::uint32_t>(size % 5)});
    records.apply(*message, {false, 0});
    if (records.instanceCount() > 4 || records.hostCount() > 4)
        std::abort();
    for (const auto& answer : records.answers())
        if (answer.addresses.size() > 3)
            std::abort();
    (void)records.pendingQuestions();
    // What parsed can be written again and parses back.
    if (!bridge::mdns::parseDnsMessage(bridge::mdns::buildDnsResponse(message->records)))
        std::abort();
    return 0;
}
