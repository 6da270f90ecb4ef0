// The registration state machine on a responder that answers when the test says so.
#include "RegistrationRegistry.h"

#include "dnssd/FakeDnsService.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace {

using dnssd::RegistrationState;
using platform::net::NetworkInterface;

NetworkInterface ethernet()
{
    NetworkInterface up;
    up.name = "eth0";
    up.index = 2;
    up.operational = up.hasUnicastAddress = up.multicast = true;
    return up;
}

// A clock whose sleeps end only when the test lets one pass (or after a limit, so a broken test
// cannot hang).
class GatedClock final : public platform::Clock {
public:
    MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    void sleepFor(std::chrono::nanoseconds /*duration*/) override
    {
        std::unique_lock guard(lock_);
        const int ticket = ++started_;
        changed_.notify_all();
        changed_.wait_for(guard, std::chrono::seconds(10), [&] { return released_ >= ticket; });
    }
    // Waits until the worker sleeps again (its pass is over).
    bool waitUntilSleeping()
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(5), [this] { return started_ > released_; });
    }
    // Waits until the worker sleeps, then lets exactly that sleep end.
    bool passOneSecond()
    {
        std::unique_lock guard(lock_);
        if (!changed_.wait_for(guard, std::chrono::seconds(5), [this] { return started_ > released_; }))
            return false;
        ++released_;
        changed_.notify_all();
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int started_ = 0;
    int released_ = 0;
};

struct Replies {
    std::mutex lock;
    std::vector<std::pair<DNSServiceRef, DNSServiceErrorType>> received;
    std::string name, type, domain;
};

void recordReply(DNSServiceRef ref, DNSServiceFlags, DNSServiceErrorType error, const char* name, const char* type,
                 const char* domain, void* context)
{
    auto* replies = static_cast<Replies*>(context);
    std::lock_guard guard(replies->lock);
    replies->received.emplace_back(ref, error);
    replies->name = name;
    replies->type = type;
    replies->domain = domain;
}

class RegistrationRegistryTest : public ::testing::Test {
protected:
    RegistrationRegistryTest()
        : registry(dnssd::RegistryEnvironment{&service, &clock,
                                              [this] {
                                                  std::lock_guard guard(interfacesLock);
                                                  return interfaces;
                                              },
                                              [this] { return settings; }})
    {
    }

    DNSServiceRef add(const char* name, const char* type = "_airplay._tcp", std::uint16_t port = 0x591B,
                      std::uint32_t index = 0, const std::vector<std::uint8_t>& txt = {})
    {
        DNSServiceRef ref = nullptr;
        EXPECT_EQ(registry.registerService(&ref, index, name, type, port, static_cast<std::uint16_t>(txt.size()),
                                           txt.data(), &recordReply, &replies),
                  kDNSServiceErr_NoError);
        EXPECT_NE(ref, nullptr);
        return ref;
    }
    void release(DNSServiceRef ref) { registry.release(reinterpret_cast<dnssd::ClientRef*>(ref)); }
    std::optional<RegistrationState> state(const std::string& key) { return registry.stateOf(key); }

    tavrin::test::FakeDnsService service;
    GatedClock clock;
    std::mutex interfacesLock;
    std::optional<std::vector<NetworkInterface>> interfaces = std::vector<NetworkInterface>{ethernet()};
    dnssd::ModeSettings settings{false, "02:AB:CD:EF:01:23", "02ABCDEF0123", std::nullopt};
    Replies replies;
    dnssd::RegistrationRegistry registry;
};

TEST_F(RegistrationRegistryTest, TwoReferencesShareOneInstanceUntilBothAreReleased)
{
    const auto first = add("Living Room");
    const auto second = add("Living Room");
    ASSERT_EQ(service.registered().size(), 1u) << "one instance is published for both references";
    EXPECT_EQ(service.registered()[0].interfaceIndex, 0u) << "a usable interface means all interfaces";
    EXPECT_EQ(state("Living Room._airplay._tcp.local"), RegistrationState::Registering);

    service.answerRegister(platform::dns::kSuccess);
    ASSERT_EQ(replies.received.size(), 1u) << "only the primary reference is answered";
    EXPECT_EQ(replies.received[0].first, first);
    EXPECT_EQ(replies.received[0].second, kDNSServiceErr_NoError);
    EXPECT_EQ(replies.name, "Living Room");
    EXPECT_EQ(replies.type, "_airplay._tcp");
    EXPECT_EQ(replies.domain, "local.");

    release(first);
    EXPECT_EQ(service.deregistered(), 0) << "the second reference still holds the instance";
    EXPECT_EQ(state("Living Room._airplay._tcp.local"), RegistrationState::Registered);
    release(second);
    EXPECT_EQ(service.deregistered(), 1);
    service.flush();
    EXPECT_EQ(state("Living Room._airplay._tcp.local"), std::nullopt);
}

TEST_F(RegistrationRegistryTest, ReleasingTheLastReferenceWhileRegisteringCancels)
{
    const auto ref = add("Kitchen");
    release(ref);
    EXPECT_EQ(service.cancelled(), 1);
    service.flush();
    EXPECT_TRUE(replies.received.empty()) << "a cancelled registration is not answered";
    EXPECT_EQ(state("Kitchen._airplay._tcp.local"), std::nullopt);
    service.answerRegister(platform::dns::kSuccess);
    EXPECT_EQ(service.deregistered(), 0);
}

TEST_F(RegistrationRegistryTest, AFailureAnswersUnknownAndKeepsTheReferenceWaiting)
{
    const auto ref = add("Den");
    service.answerRegister(platform::dns::kRegistrationFailed);
    ASSERT_EQ(replies.received.size(), 1u);
    EXPECT_EQ(replies.received[0].second, kDNSServiceErr_Unknown);
    EXPECT_EQ(state("Den._airplay._tcp.local"), RegistrationState::Idle);
    release(ref);
    EXPECT_EQ(state("Den._airplay._tcp.local"), std::nullopt);
}

void releaseFromReply(DNSServiceRef ref, DNSServiceFlags, DNSServiceErrorType, const char*, const char*, const char*,
                      void* context)
{
    auto* registry = static_cast<dnssd::RegistrationRegistry*>(context);
    registry->release(reinterpret_cast<dnssd::ClientRef*>(ref));
}

TEST_F(RegistrationRegistryTest, ReleasingInsideItsOwnReplyDoesNotWaitForItself)
{
    DNSServiceRef ref = nullptr;
    ASSERT_EQ(registry.registerService(&ref, 0, "Study", "_airplay._tcp", 0x591B, 0, nullptr, &releaseFromReply, &registry),
              kDNSServiceErr_NoError);
    std::thread completion([this] { service.answerRegister(platform::dns::kSuccess); });
    completion.join(); // would hang if the release waited for the reply it runs in
    EXPECT_EQ(service.deregistered(), 1) << "the registration established after its last reference left";
    service.flush();
    EXPECT_EQ(state("Study._airplay._tcp.local"), std::nullopt);
}

TEST_F(RegistrationRegistryTest, ARegistrationWaitsForAnInterfaceThenGoesOutOnAll)
{
    {
        std::lock_guard guard(interfacesLock);
        NetworkInterface down = ethernet();
        down.operational = false;
        interfaces = std::vector<NetworkInterface>{down};
    }
    const auto ref = add("Attic");
    EXPECT_TRUE(service.registered().empty()) << "nothing goes out while no interface is usable";
    EXPECT_EQ(state("Attic._airplay._tcp.local"), RegistrationState::Idle);
    ASSERT_TRUE(clock.passOneSecond()) << "the worker's first one-second wait";
    ASSERT_TRUE(clock.passOneSecond()) << "the worker keeps trying while the interface is down";
    ASSERT_TRUE(clock.waitUntilSleeping()) << "the worker's pass with the interface still down";
    EXPECT_TRUE(service.registered().empty());
    {
        std::lock_guard guard(interfacesLock);
        interfaces = std::vector<NetworkInterface>{ethernet()};
    }
    ASSERT_TRUE(clock.passOneSecond()) << "the worker's pass after the interface came up";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (service.registered().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(service.registered().size(), 1u) << "the worker registered once the interface was up";
    EXPECT_EQ(service.registered()[0].interfaceIndex, 0u);
    release(ref);
}

TEST_F(RegistrationRegistryTest, AnInstanceTheResponderCannotBuildIsNeverAnswered)
{
    service.refuseConstruction = true;
    const auto ref = add("Hall");
    EXPECT_TRUE(service.registered().empty());
    EXPECT_EQ(state("Hall._airplay._tcp.local"), std::nullopt);
    release(ref);
}

TEST_F(RegistrationRegistryTest, PlainModeSwallowsRaopAndPublishesAirPlayOnItsPort)
{
    const auto raop = add("02ABCDEF0123@Lounge", "_raop._tcp", 0x8913 /* 5001 */);
    EXPECT_TRUE(service.registered().empty()) << "RAOP is not published in the plain mode";
    const std::vector<std::uint8_t> txt = {9, 'f', 'e', 'a', 't', 'u', 'r', 'e', 's', '=', 4, 'v', 'v', '=', '1'};
    const auto airplay = add("Lounge", "_airplay._tcp", 0x591B /* 7001 */, 0, txt);
    ASSERT_EQ(service.registered().size(), 1u);
    const auto issued = service.registered();
    const auto& instance = issued[0].instance;
    EXPECT_EQ(instance.serviceType, "_airplay._tcp");
    EXPECT_EQ(instance.port, 5001);
    EXPECT_EQ(instance.hostName, "fake-host.local");
    const dnssd::TxtEntries expected = {{"features", "0x5A7FFEE6,0x0"}, {"vv", "1"}, {"deviceid", "02:AB:CD:EF:01:23"}};
    EXPECT_EQ(instance.properties, expected);
    release(airplay);
    release(raop);
}

TEST_F(RegistrationRegistryTest, MergedModeRenamesRaopAfterTheDeviceIdentifier)
{
    settings.merged = true;
    settings.publicKey = std::string(64, 'a');
    const auto raop = add("Lounge", "_raop._tcp", 0x8913);
    const auto again = add("AABBCCDDEEFF@Lounge", "_raop._tcp", 0x8913);
    ASSERT_EQ(service.registered().size(), 1u) << "both names give the same instance";
    const auto issued = service.registered();
    const auto& instance = issued[0].instance;
    EXPECT_EQ(instance.name, "02ABCDEF0123@Lounge");
    EXPECT_EQ(instance.port, 5001);
    const dnssd::TxtEntries expected = {{"ft", "0x5A7FFEF7,0x0"}, {"am", "AppleTV3,2"}, {"vs", "220.68"},
                                        {"pk", std::string(64, 'a')}, {"vv", "2"}, {"cn", "0,1,2,3"},
                                        {"rhd", "5.6.0.0"}};
    EXPECT_EQ(instance.properties, expected);
    release(raop);
    release(again);
}

} // namespace

namespace {

TEST_F(RegistrationRegistryTest, EightThreadsRegisterAndReleaseSharedAndOwnInstances)
{
    std::atomic<bool> done{false};
    // The responder's completion thread: answers whatever is pending, as it comes.
    std::thread completions([&] {
        while (!done) {
            service.answerRegister(platform::dns::kSuccess);
            service.flush();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&, t] {
            const std::string own = "Own " + std::to_string(t);
            for (int round = 0; round < 200; ++round) {
                DNSServiceRef shared = nullptr;
                DNSServiceRef mine = nullptr;
                registry.registerService(&shared, 0, "Shared", "_airplay._tcp", 0x591B, 0, nullptr, &recordReply, &replies);
                registry.registerService(&mine, 0, own.c_str(), "_airplay._tcp", 0x591B, 0, nullptr, &recordReply, &replies);
                if (round % 2 == 0) {
                    release(shared);
                    release(mine);
                } else {
                    release(mine);
                    release(shared);
                }
            }
        });
    }
    for (auto& caller : callers)
        caller.join();
    // Whatever is still in flight settles once the responder has answered it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && state("Shared._airplay._tcp.local").has_value())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done = true;
    completions.join();
    service.answerRegister(platform::dns::kSuccess);
    service.flush();
    EXPECT_EQ(state("Shared._airplay._tcp.local"), std::nullopt) << "every instance is withdrawn once all are released";
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(state("Own " + std::to_string(t) + "._airplay._tcp.local"), std::nullopt) << t;
}

} // namespace
