// What a browse keeps of the records it hears: withdrawals, interfaces of link-local addresses,
// the questions still due, and the caps under a flood.
#include "mdns/DiscoveryRecords.h"

#include <gtest/gtest.h>

namespace bridge::mdns {
namespace {

constexpr char kType[] = "_remotepairing._tcp.local.";
const DatagramSource kIpv4{false, 0};

DnsRecord ptr(const std::string& instance, std::uint32_t ttl = 4500)
{
    return {kType, kTypePtr, kClassIn, false, ttl, instance + "." + kType, 0, {}, {}};
}

DnsRecord srv(const std::string& instance, const std::string& host, std::uint16_t port, std::uint32_t ttl = 120)
{
    return {instance + "." + kType, kTypeSrv, kClassIn, true, ttl, host, port, {}, {}};
}

DnsRecord address(const std::string& host, const std::string& ip, std::uint32_t ttl = 120)
{
    return {host, ip.find(':') == std::string::npos ? kTypeA : kTypeAaaa, kClassIn, true, ttl, {}, 0, {}, ip};
}

TEST(DiscoveryRecords, NormalisesTheServiceTypeAsciiOnly)
{
    EXPECT_EQ(normaliseServiceType("_RemotePairing._TCP.local.."), "_remotepairing._tcp.local.");
    EXPECT_EQ(normaliseServiceType("_Ä._tcp.local"), "_Ä._tcp.local.");
}

TEST(DiscoveryRecords, AnswersCarryTargetsAddressesAndProperties)
{
    DiscoveryRecords records("_RemotePairing._tcp.local");
    records.apply(ptr("Phone"), kIpv4);
    records.apply(srv("Phone", "Phone.Local.", 49152), kIpv4);
    records.apply({std::string("Phone.") + kType, kTypeTxt, kClassIn, true, 4500, {}, 0, {"identifier=X"}, {}}, kIpv4);
    records.apply(address("phone.local.", "192.168.3.9"), kIpv4);
    records.apply(address("phone.local.", "fe80::1"), {true, 4});
    const auto answers = records.answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].instance, std::string("phone.") + kType);
    EXPECT_EQ(answers[0].host, "phone.local");
    EXPECT_EQ(answers[0].port, 49152);
    ASSERT_EQ(answers[0].addresses.size(), 2u);
    EXPECT_EQ(answers[0].addresses[0].fullForm(), "192.168.3.9");
    EXPECT_EQ(answers[0].addresses[1].fullForm(), "fe80::1%4");
    EXPECT_EQ(answers[0].properties, std::vector<std::string>{"identifier=X"});
}

TEST(DiscoveryRecords, APtrWithdrawalRemovesTheInstanceThoughItsSrvStays)
{
    DiscoveryRecords records(kType);
    records.apply(ptr("Phone"), kIpv4);
    records.apply(srv("Phone", "phone.local.", 49152), kIpv4);
    ASSERT_EQ(records.answers().size(), 1u);
    records.apply(ptr("Phone", 0), kIpv4);
    EXPECT_TRUE(records.answers().empty());
}

TEST(DiscoveryRecords, WithdrawalsOfTargetsAndAddresses)
{
    DiscoveryRecords records(kType);
    records.apply(ptr("Phone"), kIpv4);
    records.apply(srv("Phone", "phone.local.", 1000), kIpv4);
    records.apply(srv("Phone", "phone.local.", 2000), kIpv4);
    records.apply(address("phone.local.", "192.168.3.9"), kIpv4);
    records.apply(srv("Phone", "phone.local.", 1000, 0), kIpv4);
    records.apply(address("phone.local.", "192.168.3.9", 0), kIpv4);
    const auto answers = records.answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].port, 2000);
    EXPECT_TRUE(answers[0].addresses.empty());
    EXPECT_EQ(records.hostCount(), 0u);
}

TEST(DiscoveryRecords, LinkLocalAddressesNeedAnInterface)
{
    DiscoveryRecords bare(kType);
    bare.apply(address("phone.local.", "fe80::1"), kIpv4);
    EXPECT_EQ(bare.hostCount(), 0u) << "heard on IPv4 with no adapter owning it";

    DiscoveryRecords described(kType, {}, [](const std::string&, bool ipv6, std::uint32_t) {
        return ipv6 ? std::optional<std::string>("wlan0") : std::nullopt;
    });
    described.apply(ptr("Phone"), kIpv4);
    described.apply(srv("Phone", "phone.local.", 1), kIpv4);
    described.apply(address("phone.local.", "fe80::1"), kIpv4);
    ASSERT_EQ(described.answers().size(), 1u);
    EXPECT_EQ(described.answers()[0].addresses.at(0).fullForm(), "fe80::1%wlan0");
}

TEST(DiscoveryRecords, QuestionsAskOnlyForWhatIsMissing)
{
    DiscoveryRecords records(kType);
    records.apply(ptr("B"), kIpv4);
    records.apply(ptr("A"), kIpv4);
    records.apply(srv("A", "a.local.", 1), kIpv4);
    records.apply(address("a.local.", "10.0.0.1"), kIpv4);
    std::vector<std::pair<std::string, std::uint16_t>> asked;
    for (const auto& question : records.pendingQuestions()) {
        EXPECT_FALSE(question.unicastResponse);
        asked.emplace_back(question.name, question.type);
    }
    const std::vector<std::pair<std::string, std::uint16_t>> expected = {
        {"_remotepairing._tcp.local.", kTypePtr}, {"a.local.", kTypeAaaa}, {std::string("b.") + kType, kTypeSrv}};
    EXPECT_EQ(asked, expected);
}

TEST(DiscoveryRecords, AFloodKeepsEveryCap)
{
    DiscoveryRecords records(kType);
    for (int i = 0; i < 10000; ++i) {
        const std::string name = "n" + std::to_string(i);
        records.apply(ptr(name), kIpv4);
        records.apply(srv(name, name + ".local.", static_cast<std::uint16_t>(1 + i % 50)), kIpv4);
        records.apply(srv("n0", "h" + std::to_string(i) + ".local.", 7), kIpv4);
        records.apply(address("stray" + std::to_string(i) + ".local.", "10.1.0.1"), kIpv4);
        records.apply(address("n1.local.", "10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250)), kIpv4);
    }
    EXPECT_EQ(records.instanceCount(), 256u);
    EXPECT_LE(records.hostCount(), 256u);
    std::size_t targetsOfFirst = 0;
    for (const auto& answer : records.answers()) {
        EXPECT_LE(answer.addresses.size(), 32u);
        if (answer.instance == std::string("n0.") + kType)
            ++targetsOfFirst;
    }
    EXPECT_EQ(targetsOfFirst, 16u);
    EXPECT_LE(records.pendingQuestions().size(), 1u + 256u + 2u * 256u * 16u);
}

TEST(DiscoveryRecords, AHostNamedBySrvDisplacesAStrayOneWhenFull)
{
    DiscoveryRecords records(kType, {4, 16, 32});
    for (int i = 0; i < 4; ++i)
        records.apply(address("stray" + std::to_string(i) + ".local.", "10.0.0.1"), kIpv4);
    records.apply(ptr("Phone"), kIpv4);
    records.apply(srv("Phone", "phone.local.", 5), kIpv4);
    records.apply(address("phone.local.", "10.0.0.9"), kIpv4);
    EXPECT_EQ(records.hostCount(), 4u);
    ASSERT_EQ(records.answers().size(), 1u);
    EXPECT_EQ(records.answers()[0].addresses.size(), 1u);
}

} // namespace
} // namespace bridge::mdns
