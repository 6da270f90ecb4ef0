// The DNS codec: what the builder writes parses back, compression is followed only backwards,
// and every malformed shape is refused whole.
#include "mdns/DnsMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bridge::mdns {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes header(std::uint16_t flags, std::uint16_t questions, std::uint16_t answers)
{
    return {0, 0, static_cast<std::uint8_t>(flags >> 8), static_cast<std::uint8_t>(flags), 0,
            static_cast<std::uint8_t>(questions), 0, static_cast<std::uint8_t>(answers), 0, 0, 0, 0};
}

void append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

TEST(DnsMessage, QueryCarriesTheUnicastResponseBitAndParsesBack)
{
    const Bytes query = buildDnsQuery({{"_remotepairing._tcp.local.", kTypePtr, true}, {"host.local.", kTypeAaaa, false}}, 7);
    const auto parsed = parseDnsMessage(query);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->isResponse());
    ASSERT_EQ(parsed->questions.size(), 2u);
    EXPECT_EQ(parsed->questions[0].name, "_remotepairing._tcp.local.");
    EXPECT_TRUE(parsed->questions[0].unicastResponse);
    EXPECT_EQ(parsed->questions[1].type, kTypeAaaa);
    EXPECT_FALSE(parsed->questions[1].unicastResponse);
}

TEST(DnsMessage, EveryRecordTypeSurvivesTheRoundTrip)
{
    std::vector<DnsRecord> records(5);
    records[0] = {"_remotepairing._tcp.local.", kTypePtr, kClassIn, false, 4500, "Phone._remotepairing._tcp.local.", 0, {}, {}};
    records[1] = {"Phone._remotepairing._tcp.local.", kTypeSrv, kClassIn, true, 120, "phone.local.", 49152, {}, {}};
    records[2] = {"Phone._remotepairing._tcp.local.", kTypeTxt, kClassIn, true, 4500, {}, 0, {"identifier=ABC", "ver=1"}, {}};
    records[3] = {"phone.local.", kTypeA, kClassIn, true, 120, {}, 0, {}, "192.168.3.9"};
    records[4] = {"phone.local.", kTypeAaaa, kClassIn, true, 0, {}, 0, {}, "fe80::1c2:3ff:fe04:506"};
    const auto parsed = parseDnsMessage(buildDnsResponse(records, 3));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->isResponse());
    ASSERT_EQ(parsed->records.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parsed->records[i].name, records[i].name);
        EXPECT_EQ(parsed->records[i].type, records[i].type);
        EXPECT_EQ(parsed->records[i].cacheFlush, records[i].cacheFlush);
        EXPECT_EQ(parsed->records[i].ttl, records[i].ttl);
        EXPECT_EQ(parsed->records[i].target, records[i].target);
        EXPECT_EQ(parsed->records[i].port, records[i].port);
        EXPECT_EQ(parsed->records[i].txt, records[i].txt);
        EXPECT_EQ(parsed->records[i].address, records[i].address);
    }
}

TEST(DnsMessage, FollowsABackwardCompressionPointer)
{
    // PTR "_x._tcp.local." -> "a" + pointer to the question name at offset 12.
    Bytes message = header(0x8400, 1, 1);
    append(message, {3, '_', 'x', 'x', 4, '_', 't', 'c', 'p', 5, 'l', 'o', 'c', 'a', 'l', 0, 0, 12, 0, 1});
    append(message, {0xC0, 12, 0, 12, 0, 1, 0, 0, 0, 10, 0, 4, 1, 'a', 0xC0, 12});
    const auto parsed = parseDnsMessage(message);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->records.size(), 1u);
    EXPECT_EQ(parsed->records[0].name, "_xx._tcp.local.");
    EXPECT_EQ(parsed->records[0].target, "a._xx._tcp.local.");
}

struct MalformedCase {
    const char* what;
    Bytes body; // after a response header of one answer
};

TEST(DnsMessage, RefusesMalformedDatagramsWhole)
{
    Bytes longName;
    for (int i = 0; i < 5; ++i) {
        longName.push_back(63);
        longName.insert(longName.end(), 63, 'a');
    }
    longName.push_back(0); // 5 * 64 + 1 = 321 bytes in wire form
    Bytes longNameRecord = longName;
    append(longNameRecord, {0, 1, 0, 1, 0, 0, 0, 10, 0, 4, 1, 2, 3, 4});
    const std::vector<MalformedCase> cases = {
        {"a pointer to itself", {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 1, 0, 4, 1, 2, 3, 4}},
        {"a pointer forward", {0xC0, 20, 0, 1, 0, 1, 0, 0, 0, 1, 0, 4, 1, 2, 3, 4, 1, 'a', 0}},
        {"a label running past the end", {9, 'a', 'b'}},
        {"the reserved label kind", {0x80, 0}},
        {"record data past the end", {1, 'a', 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 40, 1, 2}},
        {"an A record of 3 bytes", {1, 'a', 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 3, 1, 2, 3}},
        {"a TXT string past its record", {1, 'a', 0, 0, 16, 0, 1, 0, 0, 0, 1, 0, 2, 5, 'x'}},
        {"an SRV target past its record", {1, 'a', 0, 0, 33, 0, 1, 0, 0, 0, 1, 0, 7, 0, 0, 0, 0, 0, 1, 3, 'a', 'b', 'c', 0}},
        {"a name longer than 255 bytes", longNameRecord},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes message = header(0x8400, 0, 1);
        append(message, c.body);
        EXPECT_FALSE(parseDnsMessage(message));
    }
    EXPECT_FALSE(parseDnsMessage(Bytes(11, 0))) << "shorter than a header";
    Bytes manyCounts = header(0x8400, 0, 0);
    manyCounts[6] = 0xFF;
    manyCounts[7] = 0xFF;
    EXPECT_FALSE(parseDnsMessage(manyCounts)) << "counts the datagram cannot hold";
}

TEST(DnsMessage, WireLengthOfNames)
{
    EXPECT_EQ(wireNameLength("."), 1u);
    EXPECT_EQ(wireNameLength("a.local."), 9u);
    EXPECT_EQ(wireNameLength(std::string(63, 'x') + "." + std::string(63, 'y') + "." + std::string(63, 'z') + "."
                             + std::string(61, 'w') + "."),
              255u);
}

} // namespace
} // namespace bridge::mdns
