// The record rules of the host's modes, the caller's TXT bytes and the interface choice.
#include "AirPlayRecordRules.h"
#include "InterfaceChoice.h"
#include "TxtEntries.h"

#include "ReceiverIdentity.h"

#include "platform/environment.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

namespace {

using platform::net::NetworkInterface;

TEST(RecordRulesTest, OnlyExactValuesOfTheVariablesCount)
{
    EXPECT_TRUE(dnssd::isMergedMode("combined"));
    EXPECT_TRUE(dnssd::isMergedMode("media"));
    for (const char* plain : {"mirror", "Media", "combined ", ""})
        EXPECT_FALSE(dnssd::isMergedMode(std::string(plain))) << plain;
    EXPECT_FALSE(dnssd::isMergedMode(std::nullopt));

    EXPECT_EQ(dnssd::validDeviceIdVariable("02:ab:CD:ef:01:23"), "02:ab:CD:ef:01:23");
    for (const char* bad : {"02:AB:CD:EF:01:2", "02:AB:CD:EF:01-23", "02:AB:CD:EF:01:2G", "02AB:CD:EF:01:23:"})
        EXPECT_EQ(dnssd::validDeviceIdVariable(std::string(bad)), std::nullopt) << bad;

    EXPECT_EQ(dnssd::validPublicKey(std::string(64, 'f')), std::string(64, 'f'));
    for (const std::string& bad : {std::string(64, 'F'), std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'g')})
        EXPECT_EQ(dnssd::validPublicKey(bad), std::nullopt) << bad;
}

TEST(RecordRulesTest, AMalformedIdentifierGivesWayToTheOneDerivedFromTheHostName)
{
    if (::geteuid() != 0 || ::unshare(CLONE_NEWUTS) != 0)
        GTEST_SKIP() << "needs root for a host name of its own";
    const std::string hostName = "tavrin-box";
    ASSERT_EQ(::sethostname(hostName.data(), hostName.size()), 0);
    const std::string derived = receiver_identity::deviceIdFromName(receiver_identity::netBiosNameOf(hostName));
    for (const char* bad : {"02:AA:BB:CC:DD:E", "02:AA:BB:CC:DD-EE", ""}) {
        platform::env::set("IPHONE_MIRROR_AIRPLAY_DEVICE_ID", bad);
        const auto settings = dnssd::readModeSettings();
        EXPECT_EQ(settings.deviceIdWithColons, derived) << bad;
        EXPECT_EQ(settings.deviceIdDigits.size(), 12u);
        EXPECT_EQ(settings.deviceIdDigits.find_first_of("abcdef"), std::string::npos) << "the derived form is upper case";
    }
    platform::env::set("IPHONE_MIRROR_AIRPLAY_DEVICE_ID", "02:ab:cd:ef:01:23");
    EXPECT_EQ(dnssd::readDeviceId(false), "02abcdef0123") << "the variable's digits keep its case";
    platform::env::unset("IPHONE_MIRROR_AIRPLAY_DEVICE_ID");
    EXPECT_EQ(dnssd::readDeviceId(true), derived);
}

TEST(RecordRulesTest, ModesDecideNameAndPort)
{
    const dnssd::ModeSettings plain{false, "02:AB:CD:EF:01:23", "02ABCDEF0123", std::nullopt};
    dnssd::ModeSettings merged = plain;
    merged.merged = true;

    dnssd::ModeRules airplayFirst;
    const auto early = airplayFirst.applyModeRules("_airplay._tcp", "Lounge", 7001, plain);
    EXPECT_FALSE(early.swallowed);
    EXPECT_EQ(early.port, 7001) << "AirPlay before any RAOP keeps its own port";

    dnssd::ModeRules rules;
    EXPECT_TRUE(rules.applyModeRules("_raop._tcp", "X@Lounge", 5001, plain).swallowed);
    EXPECT_EQ(rules.applyModeRules("_airplay._tcp", "Lounge", 7001, plain).port, 5001);
    EXPECT_EQ(rules.applyModeRules("_airplay._tcp.", "Lounge", 7001, plain).port, 7001) << "types compare exactly";

    struct Case {
        const char* given;
        const char* published;
    } names[] = {{"Lounge", "02ABCDEF0123@Lounge"}, {"AABBCCDDEEFF@Lounge", "02ABCDEF0123@Lounge"}, {"a@b@c", "02ABCDEF0123@b@c"}};
    for (const auto& c : names) {
        const auto decision = rules.applyModeRules("_raop._tcp", c.given, 5001, merged);
        EXPECT_FALSE(decision.swallowed);
        EXPECT_EQ(decision.name, c.published) << c.given;
        EXPECT_EQ(decision.port, 5001);
    }
    EXPECT_EQ(rules.applyModeRules("_http._tcp", "Other", 80, merged).name, "Other");
}

TEST(RecordRulesTest, OverridesReplaceInPlaceAndAppendInOrder)
{
    dnssd::ModeSettings merged{true, "02:AB:CD:EF:01:23", "02ABCDEF0123", std::string(64, 'b')};
    dnssd::TxtEntries entries = {{"srcvers", "1.0"}, {"flags", "0x4"}};
    dnssd::applyAirPlayOverrides("_airplay._tcp", merged, entries);
    const dnssd::TxtEntries expected = {{"srcvers", "220.68"}, {"flags", "0x4"}, {"features", "0x5A7FFEF7,0x0"},
                                        {"deviceid", "02:AB:CD:EF:01:23"}, {"model", "AppleTV3,2"},
                                        {"pi", "2e388006-13ba-4041-9a67-25dd4a43d536"}, {"pk", std::string(64, 'b')},
                                        {"pw", "false"}};
    EXPECT_EQ(entries, expected);

    merged.publicKey.reset();
    dnssd::TxtEntries withoutKey;
    dnssd::applyAirPlayOverrides("_airplay._tcp", merged, withoutKey);
    for (const auto& [key, value] : withoutKey)
        EXPECT_NE(key, "pk") << "an invalid key is not published";

    dnssd::TxtEntries untouched = {{"a", "b"}};
    dnssd::applyAirPlayOverrides("_http._tcp", merged, untouched);
    EXPECT_EQ(untouched, (dnssd::TxtEntries{{"a", "b"}}));
}

TEST(RecordRulesTest, CallerTxtBytesParse)
{
    struct Case {
        const char* what;
        std::string bytes;
        dnssd::TxtEntries expected;
    } cases[] = {
        {"pairs and a bare key", std::string("\x03" "a=1" "\x04" "flag" "\x05" "b=x=y", 15), {{"a", "1"}, {"flag", ""}, {"b", "x=y"}}},
        {"an empty key is dropped", std::string("\x02" "=1" "\x03" "k=v", 7), {{"k", "v"}}},
        {"an entry past the end ends the parse", std::string("\x03" "a=1" "\x09" "b=2", 8), {{"a", "1"}}},
        {"invalid UTF-8 becomes empty", std::string("\x04" "k=\xff\xfe" "\x03\xc3\x28=", 9), {{"k", ""}}},
        {"a zero-length entry", std::string("\x00" "\x03" "a=1", 5), {{"a", "1"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dnssd::parseTxtBytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()), c.expected)
            << c.what;
    }
}

TEST(RecordRulesTest, InterfaceChoice)
{
    NetworkInterface usable;
    usable.name = "eth0";
    usable.index = 2;
    usable.operational = usable.hasUnicastAddress = usable.multicast = true;
    const auto with = [&](auto change) {
        NetworkInterface changed = usable;
        change(changed);
        return changed;
    };
    struct Case {
        const char* what;
        std::optional<std::vector<NetworkInterface>> interfaces;
        std::uint32_t requested;
        dnssd::InterfaceChoice expected;
    } cases[] = {
        {"a usable interface means all", std::vector{usable}, 7, {dnssd::kAllInterfaces, true}},
        {"down, requested 0", std::vector{with([](auto& i) { i.operational = false; })}, 0, {0, false}},
        {"down, requested 5", std::vector{with([](auto& i) { i.operational = false; })}, 5, {5, true}},
        {"no address", std::vector{with([](auto& i) { i.hasUnicastAddress = false; })}, 0, {0, false}},
        {"no multicast", std::vector{with([](auto& i) { i.multicast = false; })}, 0, {0, false}},
        {"loopback", std::vector{with([](auto& i) { i.loopback = true; })}, 0, {0, false}},
        {"tunnel", std::vector{with([](auto& i) { i.tunnel = true; })}, 0, {0, false}},
        {"point-to-point", std::vector{with([](auto& i) { i.pointToPoint = true; })}, 0, {0, false}},
        {"no index", std::vector{with([](auto& i) { i.index = 0; })}, 0, {0, false}},
        {"unreadable list", std::nullopt, 3, {3, true}},
        {"unreadable list, requested 0", std::nullopt, 0, {0, false}},
    };
    for (const auto& c : cases) {
        const auto choice = dnssd::chooseInterface(c.requested, c.interfaces);
        EXPECT_EQ(choice.index, c.expected.index) << c.what;
        EXPECT_EQ(choice.determined, c.expected.determined) << c.what;
    }
}

} // namespace
