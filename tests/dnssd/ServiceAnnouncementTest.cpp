// The built host with the stand-in receiver library: the services the library registers through
// the libdnssd.so beside it, as an avahi-daemon in another network namespace resolves them.
#include "HostFixture.h"

#include "ReceiverIdentity.h"
#include "PairingLabel.h"
#include "TavrinCore.h"
#include "dnssd/AvahiTestBed.h"

#include "platform/crypto.h"
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace wireless_host_test {
namespace {

using tavrin::test::AvahiTestBed;
using tavrin::test::BrowsedService;
using namespace std::chrono_literals;

const BrowsedService* find(const std::vector<BrowsedService>& seen, const std::string& name)
{
    return tavrin::test::findService(seen, name);
}

bool has(const BrowsedService& service, const std::string& entry)
{
    return tavrin::test::hasTxtEntry(service, entry);
}

bool hasKey(const BrowsedService& service, const std::string& key)
{
    return std::any_of(service.txt.begin(), service.txt.end(), [&](const std::string& e) { return e.rfind(key + "=", 0) == 0; });
}

std::string withoutColons(std::string id)
{
    id.erase(std::remove(id.begin(), id.end(), ':'), id.end());
    return id;
}

// The key the stand-in publishes: the Ed25519 public key of the pairing seed the host derives
// from its device identifier and the installation's pairing label.
std::string expectedPublicKey()
{
    const auto label = receiver_identity::loadOrCreatePairingLabel();
    const std::string seedHex = receiver_identity::derivePairingSeed(receiver_identity::deriveDeviceId(), label.value);
    if (seedHex.size() != 64)
        return "<no seed>";
    std::array<std::uint8_t, 32> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i)
        seed[i] = static_cast<std::uint8_t>(std::stoi(seedHex.substr(2 * i, 2), nullptr, 16));
    const auto key = platform::crypto::ed25519PublicKeyFromSeed(seed);
    if (!key)
        return "<no key>";
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t byte : *key) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return hex;
}

class ServiceAnnouncement : public HostFixture {
protected:
    static void SetUpTestSuite() { bed = AvahiTestBed::create(why).release(); }
    static void TearDownTestSuite()
    {
        delete bed;
        bed = nullptr;
    }
    void SetUp() override
    {
        if (bed == nullptr)
            GTEST_SKIP() << why;
        HostFixture::SetUp();
        installStandIn();
        platform::env::set("DBUS_SYSTEM_BUS_ADDRESS", bed->busHere());
    }
    void TearDown() override
    {
        platform::env::unset("TAVRIN_AIRPLAY_STANDIN_REGISTRATION");
        HostFixture::TearDown();
    }
    // The host started directly on a pipe of ours, in `mode`, named `name`.
    void startHost(const std::string& mode, const std::string& name, const std::string& variations = {})
    {
        platform::env::set("TAVRIN_AIRPLAY_STANDIN_REGISTRATION", variations);
        start(arguments({{"--mode", mode}, {"--name", name}}));
    }
    void stopHost()
    {
        ASSERT_TRUE(hub_->setStopEvent());
        EXPECT_EQ(hub_->waitForExit(10s), std::optional<int>(0)) << "waited for the host to end after its stop";
    }
    static const BrowsedService* waitFor(const char* type, const std::string& name, std::vector<BrowsedService>& seen)
    {
        bed->browseUntil(type, [&](const auto& services) {
            seen = services;
            return find(services, name) != nullptr;
        });
        return find(seen, name);
    }
    static bool gone(const char* type, const std::string& name)
    {
        return bed->browseUntil(type, [&](const auto& services) { return find(services, name) == nullptr; });
    }

    static inline AvahiTestBed* bed = nullptr;
    static inline std::string why;
};

TEST_F(ServiceAnnouncement, TheCoresReceiverAnnouncesBothServicesUntilItStops)
{
    platform::env::set("TAVRIN_LOG_FILE", (temp_ / "core.log").string());
    ASSERT_EQ(im_initialize(), IM_RESULT_OK);
    const std::string host = hostPath().string();
    ASSERT_EQ(im_wireless_receiver_start_ex(u"Tavrin Den", std::u16string(host.begin(), host.end()).c_str(), 1920, 1080,
                                            60),
              IM_RESULT_OK);

    const std::string deviceId = receiver_identity::deriveDeviceId();
    const std::string raopName = withoutColons(deviceId) + "@Tavrin Den";
    std::vector<BrowsedService> raops, airplays;
    const BrowsedService* raop = waitFor("_raop._tcp", raopName, raops);
    const BrowsedService* airplay = waitFor("_airplay._tcp", "Tavrin Den", airplays);
    ASSERT_TRUE(raop != nullptr && airplay != nullptr)
        << "waited for the other namespace to resolve " << raopName << " and Tavrin Den";
    const std::string pk = "pk=" + expectedPublicKey();
    EXPECT_EQ(raop->port, 5001);
    for (const std::string& entry : {std::string("txtvers=1"), std::string("ft=0x5A7FFEF7,0x0"), std::string("am=AppleTV3,2"),
                                     std::string("vs=220.68"), pk, std::string("vv=2"), std::string("cn=0,1,2,3"),
                                     std::string("rhd=5.6.0.0")})
        EXPECT_TRUE(has(*raop, entry)) << entry;
    EXPECT_EQ(airplay->port, 7001);
    for (const std::string& entry : {std::string("srcvers=220.68"), std::string("features=0x5A7FFEF7,0x0"),
                                     "deviceid=" + deviceId, std::string("model=AppleTV3,2"),
                                     std::string("pi=2e388006-13ba-4041-9a67-25dd4a43d536"), pk, std::string("pw=false")})
        EXPECT_TRUE(has(*airplay, entry)) << entry;

    im_wireless_receiver_stop();
    EXPECT_TRUE(gone("_raop._tcp", raopName)) << "waited for the RAOP service to be withdrawn";
    EXPECT_TRUE(gone("_airplay._tcp", "Tavrin Den")) << "waited for the AirPlay service to be withdrawn";
    im_shutdown();
    platform::env::unset("TAVRIN_LOG_FILE");
}

TEST_F(ServiceAnnouncement, AKeyInUpperCaseIsNotPublished)
{
    startHost("combined", "Upper Den", "upper-case-key");
    std::vector<BrowsedService> seen;
    const BrowsedService* airplay = waitFor("_airplay._tcp", "Upper Den", seen);
    ASSERT_NE(airplay, nullptr) << "waited for the other namespace to resolve Upper Den";
    EXPECT_FALSE(hasKey(*airplay, "pk"));
    EXPECT_TRUE(has(*airplay, "pw=false"));
    EXPECT_TRUE(has(*airplay, "deviceid=" + receiver_identity::deriveDeviceId()));
    const BrowsedService* raop = waitFor("_raop._tcp", withoutColons(receiver_identity::deriveDeviceId()) + "@Upper Den", seen);
    ASSERT_NE(raop, nullptr);
    EXPECT_FALSE(hasKey(*raop, "pk"));
    EXPECT_TRUE(has(*raop, "rhd=5.6.0.0"));
    stopHost();
}

struct MirrorCase {
    const char* tag;
    const char* what;
    const char* name;
    const char* variations;
    std::uint16_t port;
    const char* deviceId = nullptr; // nothing: the one derived from the host name
};

void PrintTo(const MirrorCase& c, std::ostream* out)
{
    *out << c.what;
}

class MirrorAnnouncement : public ServiceAnnouncement, public ::testing::WithParamInterface<MirrorCase> {};

TEST_P(MirrorAnnouncement, OnlyAirPlayIsPublishedWithItsFeaturesAndIdentifier)
{
    const MirrorCase& c = GetParam();
    startHost("mirror", c.name, c.variations);
    std::vector<BrowsedService> seen;
    const BrowsedService* airplay = waitFor("_airplay._tcp", c.name, seen);
    ASSERT_NE(airplay, nullptr) << c.what << ": waited for the other namespace to resolve " << c.name;
    EXPECT_EQ(airplay->port, c.port) << c.what;
    EXPECT_FALSE(hasKey(*airplay, "pk")) << c.what;
    EXPECT_FALSE(hasKey(*airplay, "model")) << c.what;
    EXPECT_TRUE(has(*airplay, "features=0x5A7FFEE6,0x0")) << c.what;
    const std::string deviceId = c.deviceId != nullptr ? c.deviceId : receiver_identity::deriveDeviceId();
    EXPECT_TRUE(has(*airplay, "deviceid=" + deviceId)) << c.what;
    const auto raops = bed->browseThere("_raop._tcp");
    EXPECT_FALSE(std::any_of(raops.begin(), raops.end(), [&](const BrowsedService& s) {
        return s.name.find(c.name) != std::string::npos;
    })) << c.what << ": RAOP is not published";
    stopHost();
    EXPECT_TRUE(gone("_airplay._tcp", c.name)) << c.what << ": waited for the service to be withdrawn";
}

INSTANTIATE_TEST_SUITE_P(Modes, MirrorAnnouncement,
                         ::testing::Values(MirrorCase{"RaopFirst", "RAOP first", "Mirror One", "", 5001},
                                           MirrorCase{"AirPlayFirst", "AirPlay first", "Mirror Two", "airplay-first", 7001},
                                           MirrorCase{"IdOf16Characters", "a 16-character id", "Mirror Three", "device-id=02:AA:BB:CC:DD:E", 5001},
                                           MirrorCase{"IdWithADash", "an id with a dash", "Mirror Four", "device-id=02:AA:BB:CC:DD-EE", 5001},
                                           MirrorCase{"WellFormedId", "a well-formed id", "Mirror Five",
                                                      "device-id=02:12:34:56:78:9a", 5001, "02:12:34:56:78:9a"}),
                         [](const ::testing::TestParamInfo<MirrorCase>& param) { return std::string(param.param.tag); });

} // namespace
} // namespace wireless_host_test
