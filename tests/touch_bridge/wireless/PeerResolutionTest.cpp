// Peer resolution and route verification over a scripted network: each outcome code with its
// stage and exit code, the printed line's shape, and the retry rule of one route.
#include "wireless/PeerResolution.h"
#include "wireless/RouteVerification.h"

#include "BridgeErrors.h"
#include "mdns/MdnsBrowser.h"
#include "protocol/JsonLineWriter.h"
#include "touch_bridge/LoopRunner.h"
#include "wireless/FakeDiscovery.h"

#include <gtest/gtest.h>

namespace bridge::wireless {
namespace {

using namespace std::chrono_literals;
using tavrin::test::answer;
using tavrin::test::FakeDiscovery;

constexpr char kPeer[] = "192.168.3.9";
constexpr char kRecord[] = "00008110-000A1D2C3E4F5061";
constexpr char kOtherRecord[] = "0123456789abcdef01234567";

const BridgeLimits kLimits = BridgeLimits{}.scaled(0.05);

PrintedOutcome resolve(FakeDiscovery& fake, const std::string& peer = kPeer)
{
    asio::io_context loop;
    PrintedOutcome printed;
    const auto services = fake.services();
    const auto outcome = tavrin::test::runOnLoop(
        loop, [&]() -> asio::awaitable<void> { printed = co_await runPeerResolution(services, kLimits, peer); }(), 10s);
    tavrin::test::expectNoFailure(outcome);
    return printed;
}

std::function<void()> throws(std::exception_ptr failure)
{
    return [failure] { std::rethrow_exception(failure); };
}

TEST(PeerResolution, ADirectAnswerGivesTheRoutesWithoutBrowsingAndNoRecordsEndsThere)
{
    FakeDiscovery fake;
    fake.directPorts = {49152, 49153};
    const PrintedOutcome printed = resolve(fake);
    EXPECT_EQ(fake.browses, 0);
    ASSERT_TRUE(printed.line);
    EXPECT_EQ(printed.exitCode, 1);
    EXPECT_FALSE(printed.line->contains("services"));
    const std::string line = writeJsonLine(*printed.line, printed.style);
    EXPECT_EQ(line, "{\"udid\": null, \"detail\": \"direct_routes=2 pair_records=0\", \"failure_stage\": \"local_pair_records\", "
                    "\"direct_routes\": 2, \"pair_records\": 0, \"code\": \"wireless_no_local_pair_records\"}\r\n");
}

struct OutcomeCase {
    const char* what;
    std::function<void(FakeDiscovery&)> script;
    std::string code;
    std::string stage;
    int exitCode;
};

TEST(PeerResolution, EachCodeWithItsStageAndExitCode)
{
    const auto advertised = [](FakeDiscovery& f) { f.answers = {answer(49152, {kPeer})}; };
    const std::vector<OutcomeCase> cases = {
        {"nothing answers", [](FakeDiscovery&) {}, "wireless_device_not_discoverable", "mdns_discovery", 1},
        {"another address advertises", [](FakeDiscovery& f) { f.answers = {answer(49152, {"192.168.3.10"})}; },
         "wireless_peer_address_mismatch", "peer_match", 1},
        {"advertised without addresses", [](FakeDiscovery& f) { f.answers = {answer(49152, {})}; },
         "wireless_address_resolution_failed", "address_resolution", 1},
        {"only unresolvable IPv6 scopes", [](FakeDiscovery& f) { f.answers = {answer(49152, {"fe80::1%nowhere"})}; },
         "wireless_remote_pairing_failed", "address_resolution", 1},
        {"records that are not phones'",
         [&](FakeDiscovery& f) {
             advertised(f);
             f.records = {"host-record", "12345"};
         },
         "wireless_no_local_pair_records", "local_pair_records", 1},
        {"every handshake fails",
         [&](FakeDiscovery& f) {
             advertised(f);
             f.records = {kRecord};
             f.handshakes[std::string(kPeer) + "|49152|" + kRecord] = {
                 {0ms, throws(std::make_exception_ptr(BridgeFailure("RemotePairingError", "refused")))}};
         },
         "wireless_remote_pairing_failed", "pair_handshake", 1},
        {"the second record verifies",
         [&](FakeDiscovery& f) {
             advertised(f);
             f.records = {kOtherRecord, kRecord, kRecord};
             f.handshakes[std::string(kPeer) + "|49152|" + kOtherRecord] = {
                 {0ms, throws(std::make_exception_ptr(BridgeFailure("RemotePairingError", "refused")))}};
         },
         "wireless_identity_verified", "", 0},
        {"the listeners do not open",
         [](FakeDiscovery& f) { f.answers.clear(); },
         "wireless_mdns_listener_failed", "mdns_discovery", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDiscovery fake;
        c.script(fake);
        auto services = fake.services();
        if (c.code == "wireless_mdns_listener_failed")
            services.browse = [](Duration) -> asio::awaitable<std::vector<mdns::ServiceAnswer>> {
                throw MdnsDiscoveryError("Failed to open local mDNS listeners (UDP/5353)");
                co_return std::vector<mdns::ServiceAnswer>{};
            };
        asio::io_context loop;
        PrintedOutcome printed;
        tavrin::test::expectNoFailure(tavrin::test::runOnLoop(
            loop, [&]() -> asio::awaitable<void> { printed = co_await runPeerResolution(services, kLimits, kPeer); }(), 10s));
        ASSERT_TRUE(printed.line);
        const auto& line = *printed.line;
        EXPECT_EQ(line["code"], c.code);
        EXPECT_EQ(line["failure_stage"], c.stage);
        EXPECT_EQ(printed.exitCode, c.exitCode);
        if (c.exitCode == 0) {
            EXPECT_EQ(line["udid"], kRecord);
            EXPECT_EQ(line["error_type"], "");
            EXPECT_EQ(line["attempts"], 2);
        } else {
            EXPECT_TRUE(line["udid"].is_null());
        }
        if (c.code == "wireless_mdns_listener_failed") {
            EXPECT_EQ(line["error_type"], "MdnsDiscoveryError");
        }
    }
}

TEST(PeerResolution, HandshakeTimeoutsAreCounted)
{
    FakeDiscovery fake;
    fake.directPorts = {49152};
    fake.records = {kRecord, kOtherRecord};
    for (const char* record : {kRecord, kOtherRecord})
        fake.handshakes[std::string(kPeer) + "|49152|" + record] = {{2s, {}}};
    const PrintedOutcome printed = resolve(fake);
    ASSERT_TRUE(printed.line);
    EXPECT_EQ((*printed.line)["code"], "wireless_remote_pairing_failed");
    EXPECT_EQ((*printed.line)["handshake_timeouts"], 2);
    EXPECT_EQ((*printed.line)["error_type"], "TimeoutError");
    EXPECT_EQ(fake.closes, 2) << "every attempt's service is closed";
}

TEST(PeerResolution, TheRealListenersThatCannotOpenAreAnMdnsDiscoveryError)
{
    mdns::BrowseOptions options;
    options.listenerSetup = [](std::size_t queue) {
        mdns::ListenerSetup setup;
        setup.ipv4Interfaces = {"192.0.2.77"}; // an address this machine does not have
        setup.ipv6Indices = {987654};          // an interface that does not exist
        setup.maxQueuedDatagrams = queue;
        setup.port = 0;
        return setup;
    };
    asio::io_context loop;
    const auto outcome = tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> {
        co_await mdns::browse_remotepairing(200ms, options);
    }());
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(failureTypeName(outcome.failure), "MdnsDiscoveryError");
    EXPECT_NE(failureText(outcome.failure).find("No usable local mDNS multicast interface for address family"), std::string::npos);
}

// ---- Route verification ----

std::pair<std::vector<std::string>, std::exception_ptr> verify(FakeDiscovery& fake)
{
    asio::io_context loop;
    std::vector<std::string> connected;
    const auto services = fake.services();
    const auto outcome = tavrin::test::runOnLoop(
        loop,
        [&]() -> asio::awaitable<void> {
            auto verified = co_await get_remote_pairing_tunnel_services(services, kLimits, 100ms, kRecord);
            for (auto& service : verified) {
                connected.push_back(service->host() + ":" + std::to_string(service->port()));
                co_await service->close();
            }
        }(),
        10s);
    return {connected, outcome.failure};
}

TEST(RouteVerification, AResetFirstHandshakeIsTriedOnceMore)
{
    FakeDiscovery fake;
    fake.answers = {answer(49152, {kPeer})};
    const std::string key = std::string(kPeer) + "|49152|" + kRecord;
    fake.handshakes[key] = {
        {50ms, throws(std::make_exception_ptr(DeviceFailure(DeviceFailureKind::ConnectionFailed, "connection reset")))},
        {0ms, {}}};
    const auto [connected, failure] = verify(fake);
    EXPECT_FALSE(failure);
    EXPECT_EQ(connected, std::vector<std::string>{std::string(kPeer) + ":49152"});
    EXPECT_EQ(fake.attempts.size(), 2u);
}

TEST(RouteVerification, AnotherKindOfFailureIsNotRetried)
{
    FakeDiscovery fake;
    fake.answers = {answer(49152, {kPeer})};
    fake.handshakes[std::string(kPeer) + "|49152|" + kRecord] = {
        {0ms, throws(std::make_exception_ptr(BridgeFailure("RemotePairingError", "refused")))}};
    const auto [connected, failure] = verify(fake);
    EXPECT_EQ(fake.attempts.size(), 1u);
    ASSERT_TRUE(failure);
    EXPECT_EQ(bridge_error_code(failure), "wireless_remote_pairing_failed");
    EXPECT_EQ(failureText(failure), "Found 1 advertised wireless routes, but none verified for the selected device; handshake "
                                    "failures: RemotePairingError. Check LAN reachability and refresh pairing over USB.");
}

TEST(RouteVerification, RoutesComeInTheOrderTheyConnectedAndAHangingOneTimesOut)
{
    FakeDiscovery fake;
    fake.answers = {answer(1000, {"192.168.3.9", "192.168.3.10", "192.168.3.11"})};
    fake.handshakes["192.168.3.9|1000|" + std::string(kRecord)] = {{120ms, {}}};
    fake.handshakes["192.168.3.10|1000|" + std::string(kRecord)] = {{10ms, {}}};
    fake.handshakes["192.168.3.11|1000|" + std::string(kRecord)] = {{5s, {}}};
    const auto [connected, failure] = verify(fake);
    EXPECT_FALSE(failure);
    EXPECT_EQ(connected, (std::vector<std::string>{"192.168.3.10:1000", "192.168.3.9:1000"}));

    FakeDiscovery hanging;
    hanging.answers = {answer(1000, {"192.168.3.11"})};
    hanging.handshakes["192.168.3.11|1000|" + std::string(kRecord)] = {{5s, {}}};
    const auto [none, timedOut] = verify(hanging);
    ASSERT_TRUE(timedOut);
    EXPECT_NE(failureText(timedOut).find("handshake failures: TimeoutError."), std::string::npos) << failureText(timedOut);
}

} // namespace
} // namespace bridge::wireless
