// "--resolve-airplay-peer" of the built bridge against a phone in a second network namespace:
// avahi-daemon (private D-Bus) advertises its RemotePairing service by avahi-publish, the
// simulated phone (Python) serves RemotePairing there, and avahi answers the bridge's direct
// query. The bridge runs in this namespace beside an avahi-daemon of its own.
#include "dnssd/AvahiTestBed.h"
#include "pairing/SimulatedPairingPhone.h"
#include "touch_bridge/BridgeProcessRun.h"
#include "touch_bridge/LoopRunner.h"
#include "wireless/AdvertisedPairingPhone.h"
#include "wireless/RemotePairingTunnelService.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace bridge::wireless {
namespace {

using namespace std::chrono_literals;
using tavrin::test::AvahiTestBed;

constexpr char kUdid[] = "00008110-000A1D2C3E4F5061";

class PeerResolutionProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        bed_ = AvahiTestBed::create(why, {true});
        if (!bed_)
            GTEST_SKIP() << why;
        phone_.start(*bed_, kUdid, {"--state", (dir_.path() / "phone.json").string(), "--bind", bed_->addressThere()});
    }
    void TearDown() override
    {
        phone_.stop();
        bed_.reset();
    }

    struct Printed {
        int exitCode = -1;
        std::string text;
        nlohmann::ordered_json line;
    };

    Printed resolve(const std::string& peer, const std::filesystem::path& data)
    {
        const auto run = tavrin::test::runBridgeWithInputOpen({"--resolve-airplay-peer", peer}, 30s,
                                                               {{"XDG_DATA_HOME", data.string()}});
        EXPECT_TRUE(run.ended) << "the bridge outlived 30 s";
        Printed printed{run.exitCode, run.output, nlohmann::ordered_json::parse(run.output, nullptr, false)};
        EXPECT_TRUE(run.output.ends_with("}\r\n")) << run.output;
        return printed;
    }

    void provision(const std::filesystem::path& data)
    {
        asio::io_context loop;
        const auto outcome = tavrin::test::runOnLoop(
            loop,
            [&]() -> asio::awaitable<void> {
                RemotePairingTunnelService service(kUdid, bed_->addressThere(), phone_.port(),
                                                   pairing::RemotePairingRecords(data / "tavrin" / "remote_pairing"));
                try {
                    co_await service.connect(true);
                } catch (const pairing::RemotePairingCompleted&) {
                }
                co_await service.close();
            }(),
            30s);
        tavrin::test::expectNoFailure(outcome);
    }

    tavrin::test::TempDir dir_;
    std::unique_ptr<AvahiTestBed> bed_;
    tavrin::test::AdvertisedPairingPhone phone_;
};

TEST_F(PeerResolutionProcessTest, NoRecordsThenAProvisionedRecordVerifiesThePeer)
{
    const Printed none = resolve(bed_->addressThere(), dir_.path() / "data");
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.line["code"], "wireless_no_local_pair_records") << none.text;
    EXPECT_EQ(none.line["direct_routes"], 1) << "avahi answers the direct query: " << none.text;
    EXPECT_FALSE(none.line.contains("services")) << "no browse after a direct answer";
    EXPECT_NE(none.text.find("\"pair_records\": 0, \"code\": \"wireless_no_local_pair_records\"}"), std::string::npos);

    provision(dir_.path() / "data");
    const Printed verified = resolve(bed_->addressThere(), dir_.path() / "data");
    EXPECT_EQ(verified.exitCode, 0) << verified.text;
    EXPECT_EQ(verified.line["udid"], kUdid);
    EXPECT_EQ(verified.line["code"], "wireless_identity_verified");
    EXPECT_EQ(verified.line["failure_stage"], "");
    EXPECT_EQ(verified.line["attempts"], 1);
}

TEST_F(PeerResolutionProcessTest, AnotherPeerAddressIsAMismatchOfTheAdvertisedService)
{
    const Printed other = resolve("10.56.0.77", dir_.path() / "data");
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(other.line["code"], "wireless_peer_address_mismatch") << other.text;
    EXPECT_EQ(other.line["failure_stage"], "peer_match");
    EXPECT_EQ(other.line["direct_routes"], 0);
    EXPECT_GE(other.line["services"].get<int>(), 1);
    EXPECT_EQ(other.line["matched_routes"], 0);
}

} // namespace
} // namespace bridge::wireless
