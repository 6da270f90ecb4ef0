#pragma once
// DNS messages as multicast DNS uses them (RFC 1035, RFC 6762): questions with the
// unicast-response bit, answers of the types discovery reads (A, PTR, TXT, AAAA, SRV). The
// parser takes the whole datagram or nothing: any malformed part, a name longer than 255 bytes
// in wire form, or a compression pointer that does not point back before the name it is part of
// rejects the message, so a crafted loop cannot hold the parser.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bridge::mdns {

inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypePtr = 12;
inline constexpr std::uint16_t kTypeTxt = 16;
inline constexpr std::uint16_t kTypeAaaa = 28;
inline constexpr std::uint16_t kTypeSrv = 33;
inline constexpr std::uint16_t kClassIn = 1;
inline constexpr std::size_t kMaxWireNameBytes = 255;

struct DnsQuestion {
    std::string name; // dotted, with the trailing dot
    std::uint16_t type = 0;
    bool unicastResponse = false;
};

struct DnsRecord {
    std::string name;
    std::uint16_t type = 0;
    std::uint16_t recordClass = kClassIn;
    bool cacheFlush = false;
    std::uint32_t ttl = 0;
    std::string target;             // PTR and SRV
    std::uint16_t port = 0;         // SRV
    std::vector<std::string> txt;   // TXT, one string each
    std::string address;            // A and AAAA, numeric text
};

struct DnsMessage {
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::vector<DnsQuestion> questions;
    // Answer, authority and additional records in wire order.
    std::vector<DnsRecord> records;

    bool isResponse() const { return (flags & 0x8000) != 0; }
    int responseCode() const { return flags & 0x000F; }
};

std::optional<DnsMessage> parseDnsMessage(std::span<const std::uint8_t> datagram);

// A query of these questions. Names are written without compression.
std::vector<std::uint8_t> buildDnsQuery(const std::vector<DnsQuestion>& questions, std::uint16_t id = 0);
// An authoritative response carrying these records as answers (the responders of the tests and
// the simulated phone speak through it).
std::vector<std::uint8_t> buildDnsResponse(const std::vector<DnsRecord>& answers, std::uint16_t id = 0);

// The bytes a dotted name takes in wire form (labels with their length bytes and the root).
std::size_t wireNameLength(const std::string& name);

} // namespace bridge::mdns
