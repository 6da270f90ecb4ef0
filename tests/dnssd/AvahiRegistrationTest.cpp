// libdnssd.so against real avahi-daemons: what it publishes here is what the other namespace's
// daemon resolves, through avahi-browse.
#include "DnsSdApi.h"
#include "dnssd/AvahiTestBed.h"

#include "platform/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using tavrin::test::AvahiTestBed;
using tavrin::test::BrowsedService;

const std::string kPublicKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

struct Reply {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<DNSServiceErrorType> errors;

    bool waitFor(std::size_t count, std::chrono::seconds limit)
    {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, limit, [&] { return errors.size() >= count; });
    }
    std::size_t count()
    {
        std::lock_guard guard(lock);
        return errors.size();
    }
};

void onReply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char*, const char*, const char*, void* context)
{
    auto* reply = static_cast<Reply*>(context);
    std::lock_guard guard(reply->lock);
    reply->errors.push_back(error);
    reply->arrived.notify_all();
}

struct Txt {
    Txt() { TXTRecordCreate(&ref, 0, nullptr); }
    ~Txt() { TXTRecordDeallocate(&ref); }
    Txt& set(const char* key, const std::string& value)
    {
        EXPECT_EQ(TXTRecordSetValue(&ref, key, static_cast<uint8_t>(value.size()), value.data()), kDNSServiceErr_NoError);
        return *this;
    }
    TXTRecordRef ref{};
};

DNSServiceRef registerService(const std::string& name, const char* type, std::uint16_t port, Reply& reply,
                              const Txt* txt = nullptr)
{
    DNSServiceRef ref = nullptr;
    EXPECT_EQ(DNSServiceRegister(&ref, 0, 0, name.c_str(), type, nullptr, nullptr, htons(port),
                                 txt ? TXTRecordGetLength(&txt->ref) : 0, txt ? TXTRecordGetBytesPtr(&txt->ref) : nullptr,
                                 &onReply, &reply),
              kDNSServiceErr_NoError);
    return ref;
}

const BrowsedService* find(const std::vector<BrowsedService>& seen, const std::string& name)
{
    return tavrin::test::findService(seen, name);
}

bool has(const BrowsedService& service, const std::string& entry)
{
    return tavrin::test::hasTxtEntry(service, entry);
}

void setMode(const char* mode)
{
    platform::env::set("IPHONE_MIRROR_AIRPLAY_MODE", mode);
    platform::env::set("IPHONE_MIRROR_AIRPLAY_DEVICE_ID", "02:AA:BB:CC:DD:EE");
    platform::env::set("IPHONE_MIRROR_AIRPLAY_PUBLIC_KEY", kPublicKey);
}

class AvahiRegistrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bed = AvahiTestBed::create(why).release();
        if (bed != nullptr)
            platform::env::set("DBUS_SYSTEM_BUS_ADDRESS", bed->busHere());
    }
    static void TearDownTestSuite()
    {
        delete bed;
        bed = nullptr;
    }
    void SetUp() override
    {
        if (bed == nullptr)
            GTEST_SKIP() << why;
    }
    static bool seen(const char* type, const std::string& name)
    {
        return bed->browseUntil(type, [&](const auto& services) { return find(services, name) != nullptr; });
    }
    static bool gone(const char* type, const std::string& name)
    {
        return bed->browseUntil(type, [&](const auto& services) { return find(services, name) == nullptr; });
    }

    static inline AvahiTestBed* bed = nullptr;
    static inline std::string why;
};

TEST_F(AvahiRegistrationTest, CombinedModePublishesBothServicesWithTheHostsRecords)
{
    setMode("combined");
    Reply raopReply, airplayReply;
    Txt raopTxt, airplayTxt;
    raopTxt.set("txtvers", "1").set("vs", "100.1");
    airplayTxt.set("srcvers", "100.1").set("flags", "0x4");
    const auto raop = registerService("Tavrin Den", "_raop._tcp", 5001, raopReply, &raopTxt);
    const auto airplay = registerService("Tavrin Den", "_airplay._tcp", 7001, airplayReply, &airplayTxt);
    ASSERT_TRUE(raopReply.waitFor(1, std::chrono::seconds(20))) << "waited for the RAOP registration's reply";
    ASSERT_TRUE(airplayReply.waitFor(1, std::chrono::seconds(20))) << "waited for the AirPlay registration's reply";
    EXPECT_EQ(raopReply.errors[0], kDNSServiceErr_NoError);
    EXPECT_EQ(airplayReply.errors[0], kDNSServiceErr_NoError);

    const std::string raopName = "02AABBCCDDEE@Tavrin Den";
    ASSERT_TRUE(seen("_raop._tcp", raopName)) << "waited for the other namespace to resolve " << raopName;
    ASSERT_TRUE(seen("_airplay._tcp", "Tavrin Den"));
    const auto raops = bed->browseThere("_raop._tcp");
    const auto airplays = bed->browseThere("_airplay._tcp");
    const auto* r = find(raops, raopName);
    const auto* a = find(airplays, "Tavrin Den");
    ASSERT_TRUE(r != nullptr && a != nullptr);
    EXPECT_EQ(r->port, 5001);
    EXPECT_EQ(r->host, "tavrin-here.local") << "the SRV record names the host the daemon answers for";
    for (const std::string& entry : std::vector<std::string>{"txtvers=1", "vs=220.68", "ft=0x5A7FFEF7,0x0", "am=AppleTV3,2", "pk=" + kPublicKey,
                                    "vv=2", "cn=0,1,2,3", "rhd=5.6.0.0"})
        EXPECT_TRUE(has(*r, entry)) << entry;
    EXPECT_EQ(a->port, 7001);
    for (const std::string& entry : std::vector<std::string>{"srcvers=220.68", "flags=0x4", "features=0x5A7FFEF7,0x0", "deviceid=02:AA:BB:CC:DD:EE",
                                    "model=AppleTV3,2", "pi=2e388006-13ba-4041-9a67-25dd4a43d536", "pk=" + kPublicKey,
                                    "pw=false"})
        EXPECT_TRUE(has(*a, entry)) << entry;

    DNSServiceRefDeallocate(raop);
    DNSServiceRefDeallocate(airplay);
    EXPECT_TRUE(gone("_raop._tcp", raopName)) << "waited for the RAOP record to be withdrawn";
    EXPECT_TRUE(gone("_airplay._tcp", "Tavrin Den")) << "waited for the AirPlay record to be withdrawn";
}

TEST_F(AvahiRegistrationTest, MirrorModePublishesOnlyAirPlayOnTheRaopPort)
{
    setMode("mirror");
    platform::env::set("IPHONE_MIRROR_AIRPLAY_PUBLIC_KEY", "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
    Reply raopReply, airplayReply;
    const auto raop = registerService("02AABBCCDDEE@Mirror", "_raop._tcp", 5001, raopReply);
    const auto airplay = registerService("Mirror", "_airplay._tcp", 7001, airplayReply);
    ASSERT_TRUE(seen("_airplay._tcp", "Mirror"));
    const auto airplays = bed->browseThere("_airplay._tcp");
    const auto* a = find(airplays, "Mirror");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->port, 5001);
    EXPECT_EQ(a->txt.size(), 2u);
    EXPECT_TRUE(has(*a, "features=0x5A7FFEE6,0x0"));
    EXPECT_TRUE(has(*a, "deviceid=02:AA:BB:CC:DD:EE"));
    EXPECT_EQ(find(bed->browseThere("_raop._tcp"), "02AABBCCDDEE@Mirror"), nullptr) << "RAOP is not published";
    EXPECT_EQ(raopReply.count(), 0u) << "a swallowed registration is never answered";
    DNSServiceRefDeallocate(airplay);
    DNSServiceRefDeallocate(raop);
    EXPECT_TRUE(gone("_airplay._tcp", "Mirror"));
}

TEST_F(AvahiRegistrationTest, TwoReferencesKeepOneInstanceUntilTheLastIsReleased)
{
    setMode("combined");
    Reply first, second;
    const auto a = registerService("Shared", "_airplay._tcp", 7001, first);
    const auto b = registerService("Shared", "_airplay._tcp", 7001, second);
    ASSERT_TRUE(first.waitFor(1, std::chrono::seconds(20))) << "waited for the primary reference's reply";
    EXPECT_EQ(first.errors[0], kDNSServiceErr_NoError);
    ASSERT_TRUE(seen("_airplay._tcp", "Shared"));
    DNSServiceRefDeallocate(a);
    // Released in turn: still there a while after the first release.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_NE(find(bed->browseThere("_airplay._tcp"), "Shared"), nullptr);
    EXPECT_EQ(second.count(), 0u) << "only the primary reference is answered";
    DNSServiceRefDeallocate(b);
    EXPECT_TRUE(gone("_airplay._tcp", "Shared"));
}

TEST_F(AvahiRegistrationTest, ReleasingWhileRegisteringPublishesNothing)
{
    setMode("combined");
    Reply reply;
    const auto ref = registerService("Fleeting", "_airplay._tcp", 7001, reply);
    DNSServiceRefDeallocate(ref);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(find(bed->browseThere("_airplay._tcp"), "Fleeting"), nullptr);
    EXPECT_EQ(reply.count(), 0u);
}

struct SelfRelease {
    DNSServiceRef ref = nullptr;
    Reply reply;
};

void releaseInReply(DNSServiceRef ref, DNSServiceFlags flags, DNSServiceErrorType error, const char* name,
                    const char* type, const char* domain, void* context)
{
    DNSServiceRefDeallocate(ref);
    onReply(ref, flags, error, name, type, domain, &static_cast<SelfRelease*>(context)->reply);
}

TEST_F(AvahiRegistrationTest, AReferenceReleasedInsideItsOwnReplyIsWithdrawn)
{
    setMode("combined");
    SelfRelease self;
    ASSERT_EQ(DNSServiceRegister(&self.ref, 0, 0, "Brief", "_airplay._tcp", nullptr, nullptr, htons(7001), 0, nullptr,
                                 &releaseInReply, &self),
              kDNSServiceErr_NoError);
    ASSERT_TRUE(self.reply.waitFor(1, std::chrono::seconds(20))) << "waited for the reply that releases its reference";
    EXPECT_EQ(self.reply.errors[0], kDNSServiceErr_NoError);
    EXPECT_TRUE(gone("_airplay._tcp", "Brief")) << "the instance goes once its only reference left";
}

TEST_F(AvahiRegistrationTest, ANameTakenInTheOtherNamespaceIsAnsweredUnknown)
{
    setMode("combined");
    auto holder = bed->publishThere("Taken", "_airplay._tcp", 7001);
    ASSERT_TRUE(seen("_airplay._tcp", "Taken")) << "waited for avahi-publish to hold the name";
    Reply reply;
    const auto ref = registerService("Taken", "_airplay._tcp", 7001, reply);
    ASSERT_TRUE(reply.waitFor(1, std::chrono::seconds(20))) << "waited for the conflicting registration's reply";
    EXPECT_EQ(reply.errors[0], kDNSServiceErr_Unknown);
    DNSServiceRefDeallocate(ref);
    AvahiTestBed::endChild(holder);
}

TEST_F(AvahiRegistrationTest, ARestartedDaemonGetsTheRegistrationsBack)
{
    setMode("combined");
    Reply reply;
    const auto ref = registerService("Survivor", "_airplay._tcp", 7001, reply);
    ASSERT_TRUE(seen("_airplay._tcp", "Survivor"));
    bed->restartDaemonHere();
    ASSERT_TRUE(seen("_airplay._tcp", "Survivor")) << "waited for the registration on the restarted daemon";
    // The daemon said goodbye when it stopped, so what is seen now was published again.
    EXPECT_EQ(reply.count(), 1u) << "a registration published again is not answered twice";
    DNSServiceRefDeallocate(ref);
    EXPECT_TRUE(gone("_airplay._tcp", "Survivor"));
}

TEST_F(AvahiRegistrationTest, ARegistrationWaitsForADaemonThatIsNotRunningYet)
{
    setMode("combined");
    bed->stopDaemonHere();
    Reply reply;
    const auto ref = registerService("Early", "_airplay._tcp", 7001, reply);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(reply.count(), 0u) << "no daemon, no answer yet";
    ASSERT_TRUE(bed->startDaemonHere()) << "waited for the daemon to start";
    ASSERT_TRUE(reply.waitFor(1, std::chrono::seconds(20))) << "waited for the registration once the daemon ran";
    EXPECT_EQ(reply.errors[0], kDNSServiceErr_NoError);
    EXPECT_TRUE(seen("_airplay._tcp", "Early"));
    DNSServiceRefDeallocate(ref);
}

TEST_F(AvahiRegistrationTest, NothingGoesOutWhileTheLinkIsDown)
{
    setMode("combined");
    bed->setLinkHere(false);
    Reply reply;
    const auto ref = registerService("Patient", "_airplay._tcp", 7001, reply);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(reply.count(), 0u) << "no interface is usable, so nothing was sent to the daemon";
    bed->setLinkHere(true);
    ASSERT_TRUE(reply.waitFor(1, std::chrono::seconds(20))) << "waited for the registration once the link was up";
    EXPECT_EQ(reply.errors[0], kDNSServiceErr_NoError);
    EXPECT_TRUE(seen("_airplay._tcp", "Patient"));
    DNSServiceRefDeallocate(ref);
}

} // namespace
