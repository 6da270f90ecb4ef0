// The browser against a real responder: in a second network namespace behind a veth pair,
// avahi-daemon (on a private D-Bus) advertises the RemotePairing service by avahi-publish; this
// namespace has an avahi-daemon of its own on UDP 5353, beside which the browser binds.
#include "mdns/MdnsBrowser.h"

#include "dnssd/AvahiTestBed.h"
#include "touch_bridge/LoopRunner.h"

#include "platform/network_adapters.h"
#include "wireless/RouteHosts.h"

#include <gtest/gtest.h>

#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <thread>

namespace bridge::mdns {
namespace {

using namespace std::chrono_literals;
using tavrin::test::AvahiTestBed;

constexpr char kAvahiType[] = "_remotepairing._tcp";
constexpr std::uint16_t kPort = 49152;

class MdnsAvahiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string why;
        bed_ = AvahiTestBed::create(why, {true}).release();
        if (bed_ == nullptr)
            skipReason_ = why;
    }
    static void TearDownTestSuite()
    {
        delete bed_;
        bed_ = nullptr;
    }
    void SetUp() override
    {
        if (bed_ == nullptr)
            GTEST_SKIP() << skipReason_;
    }

    // Publishes the phone's service and waits until this namespace's daemon has resolved it
    // with an IPv6 address too (the link-local address leaves its duplicate check first).
    std::unique_ptr<platform::process::Process> publish(const std::string& name)
    {
        auto publisher = bed_->publishThere(name, kAvahiType, kPort, {"identifier=00008110-000A", "ver=1"});
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            const auto services = bed_->browseHere(kAvahiType);
            seen = std::any_of(services.begin(), services.end(), [&](const auto& s) { return s.name == name; });
        }
        EXPECT_TRUE(seen) << "avahi-daemon of this namespace did not resolve " << name << " within 20 s";
        return publisher;
    }

    static std::vector<ServiceAnswer> browse(std::chrono::milliseconds timeout)
    {
        asio::io_context loop;
        std::vector<ServiceAnswer> answers;
        const auto outcome = tavrin::test::runOnLoop(
            loop,
            [&]() -> asio::awaitable<void> { answers = co_await browse_remotepairing(timeout); }(),
            timeout + 5s);
        tavrin::test::expectNoFailure(outcome);
        return answers;
    }

    static inline AvahiTestBed* bed_ = nullptr;
    static inline std::string skipReason_;
};

const ServiceAnswer* instanceNamed(const std::vector<ServiceAnswer>& answers, const std::string& name)
{
    const std::string instance = lowerAscii(name) + "._remotepairing._tcp.local.";
    const auto found = std::find_if(answers.begin(), answers.end(), [&](const auto& a) { return a.instance == instance; });
    return found == answers.end() ? nullptr : &*found;
}

TEST_F(MdnsAvahiTest, FindsTheAdvertisedServiceAsAvahiBrowseDoes)
{
    auto publisher = publish("Phone-One");
    // IPv6 link-local records may trail the first resolution by a round: browse long enough.
    const auto answers = browse(3500ms);
    const ServiceAnswer* phone = instanceNamed(answers, "Phone-One");
    ASSERT_NE(phone, nullptr) << "the browser did not find the instance avahi advertises";
    const auto seenByAvahi = bed_->browseHere(kAvahiType);
    const auto* avahi = tavrin::test::findService(seenByAvahi, "Phone-One");
    ASSERT_NE(avahi, nullptr);
    EXPECT_EQ(phone->host, avahi->host);
    EXPECT_EQ(phone->port, avahi->port);
    EXPECT_EQ(phone->port, kPort);
    EXPECT_NE(std::find(phone->properties.begin(), phone->properties.end(), "identifier=00008110-000A"),
              phone->properties.end());

    const std::string scope = "%" + std::to_string(platform::net::interfaceIndex(bed_->linkHere()));
    bool ipv4 = false;
    bool linkLocal = false;
    for (const auto& address : phone->addresses) {
        ipv4 = ipv4 || address.fullForm() == bed_->addressThere();
        linkLocal = linkLocal || (address.address.rfind("fe80:", 0) == 0 && address.fullForm().ends_with(scope));
    }
    EXPECT_TRUE(ipv4) << "no A record of " << bed_->addressThere();
    EXPECT_TRUE(linkLocal) << "no link-local AAAA scoped to the veth link";
    AvahiTestBed::endChild(publisher);
}

TEST_F(MdnsAvahiTest, AvahiAnswersTheDirectQueryByLegacyUnicast)
{
    auto publisher = publish("Phone-Direct");
    asio::io_context loop;
    std::vector<std::uint16_t> ports;
    const auto outcome = tavrin::test::runOnLoop(
        loop, [&]() -> asio::awaitable<void> { ports = co_await query_remotepairing_peer(bed_->addressThere(), 2s); }(), 8s);
    tavrin::test::expectNoFailure(outcome);
    EXPECT_EQ(ports, std::vector<std::uint16_t>{kPort});

    std::vector<std::uint16_t> none;
    const auto quiet = tavrin::test::runOnLoop(
        loop, [&]() -> asio::awaitable<void> { none = co_await query_remotepairing_peer("10.56.0.77", 300ms); }(), 5s);
    tavrin::test::expectNoFailure(quiet);
    EXPECT_TRUE(none.empty()) << "a peer that does not answer gives no ports";
    AvahiTestBed::endChild(publisher);
}

TEST_F(MdnsAvahiTest, AKilledPublisherWithdrawsDuringTheBrowse)
{
    auto staying = publish("Phone-Stays");
    auto publisher = publish("Phone-Gone");
    std::thread ender([&] {
        std::this_thread::sleep_for(1500ms);
        AvahiTestBed::endChild(publisher);
    });
    const auto answers = browse(4000ms);
    ender.join();
    EXPECT_NE(instanceNamed(answers, "Phone-Stays"), nullptr) << "the browse heard nothing at all";
    EXPECT_EQ(instanceNamed(answers, "Phone-Gone"), nullptr) << "the goodbye (TTL 0) did not withdraw the instance";
    AvahiTestBed::endChild(staying);
}

// 10,000 datagrams at once on the listeners' port: the queue holds 256 and drops the rest, and
// the listeners go on answering for the next browse round.
TEST_F(MdnsAvahiTest, AFloodOfDatagramsKeepsTheQueueBound)
{
    asio::io_context loop;
    ListenerSetup setup;
    setup.ipv4Interfaces = {"10.56.0.1"};
    setup.port = 5354; // beside the daemons' 5353, so every datagram reaches these listeners
    setup.maxQueuedDatagrams = 256;
    std::unique_ptr<MdnsListeners> listeners;
    std::size_t queued = 0;
    std::size_t dropped = 0;
    const auto outcome = tavrin::test::runOnLoop(
        loop,
        [&]() -> asio::awaitable<void> {
            listeners = MdnsListeners::open(co_await asio::this_coro::executor, setup);
            asio::ip::udp::socket sender(co_await asio::this_coro::executor, asio::ip::udp::v4());
            const auto datagram = buildDnsResponse({{"_remotepairing._tcp.local.", kTypePtr, kClassIn, false, 120,
                                                     "flood._remotepairing._tcp.local.", 0, {}, {}}});
            const asio::ip::udp::endpoint target(asio::ip::make_address_v4("10.56.0.1"), 5354);
            for (int i = 0; i < 10000; ++i) {
                sender.send_to(asio::buffer(datagram), target);
                if (i % 500 == 0) {
                    // Let the receive task drain the kernel's buffer into the bounded queue.
                    asio::steady_timer pause(co_await asio::this_coro::executor, 5ms);
                    co_await pause.async_wait(asio::use_awaitable);
                }
            }
            asio::steady_timer settle(co_await asio::this_coro::executor, 200ms);
            co_await settle.async_wait(asio::use_awaitable);
            queued = listeners->queued();
            dropped = listeners->dropped();
            listeners->close();
        }(),
        20s);
    tavrin::test::expectNoFailure(outcome);
    EXPECT_EQ(queued, 256u);
    EXPECT_GT(dropped, 0u);
}

// A second veth pair whose interface carries an alias: the adapters list names it as the
// friendly name, and a route scoped by that name resolves to the interface's index.
TEST_F(MdnsAvahiTest, AnInterfaceAliasIsTheFriendlyNameOfAScope)
{
    ASSERT_TRUE(bed_->runHere({"/usr/sbin/ip", "link", "add", "tvWifiA", "type", "veth", "peer", "name", "tvWifiB"}));
    ASSERT_TRUE(bed_->runHere({"/usr/sbin/ip", "link", "set", "tvWifiA", "alias", "Wi-Fi"}));
    ASSERT_TRUE(bed_->runHere({"/usr/sbin/ip", "addr", "add", "192.168.77.1/24", "dev", "tvWifiA"}));
    ASSERT_TRUE(bed_->runHere({"/usr/sbin/ip", "link", "set", "tvWifiA", "up"}));
    const auto adapters = platform::net::listNetworkAdapters();
    ASSERT_TRUE(adapters);
    const auto aliased = std::find_if(adapters->begin(), adapters->end(), [](const auto& a) { return a.name == "tvWifiA"; });
    ASSERT_NE(aliased, adapters->end());
    EXPECT_EQ(aliased->friendlyName, "Wi-Fi");
    const std::uint32_t index = platform::net::interfaceIndex("tvWifiA");
    ASSERT_GT(index, 0u);
    EXPECT_EQ(aliased->index, index);
    const auto byName = [](const std::string& name) { return platform::net::interfaceIndex(name); };
    EXPECT_EQ(wireless::canonicalScopedHost("2001:db8::5", "Wi-Fi", *adapters, byName),
              "2001:db8::5%" + std::to_string(index));
    bed_->runHere({"/usr/sbin/ip", "link", "del", "tvWifiA"});
}

} // namespace
} // namespace bridge::mdns
