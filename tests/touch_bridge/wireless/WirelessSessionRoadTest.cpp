// The wireless session end to end over the bridge's own layers, up to its HID session (a double):
// the phone in a second network namespace, advertised by its avahi-daemon (avahi-publish), serves
// RemotePairing (the simulated phone in Python) and the tunnel's TLS-PSK listener; the session
// finds it by multicast DNS (or the direct query to the AirPlay peer), verifies the route with the
// record that provisioning left on this PC, runs the CoreDevice tunnel on lwIP over TLS-PSK to the
// phone's TUN device, and opens RSD there, answered by the kernel's TCP.
#include "BridgeErrors.h"
#include "platform/environment.h"
#include "remote/RsdHandshake.h"
#include "session/UserspaceCoreDeviceClient.h"
#include "session/UserspaceRemotePairingRoutes.h"
#include "wireless/RemotePairingTunnelService.h"

#include "dnssd/AvahiTestBed.h"
#include "sim/coredevice/KernelTcpServer.h"
#include "sim/coredevice/RemoteXpcPhone.h"
#include "sim/coredevice/TunnelBed.h"
#include "sim/coredevice/TunnelPhoneService.h"
#include "support/TempDir.h"
#include "touch_bridge/HidDoubleSession.h"
#include "touch_bridge/LockdownBed.h"
#include "wireless/AdvertisedPairingPhone.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <iostream>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using tavrin::test::AvahiTestBed;
using tavrin::test::HidDoubleSession;
using tavrin::test::kBedTunnel;

constexpr char kUdid[] = "00008110-000A1D2C3E4F5061";
constexpr char kRelayHost[] = "10.56.0.1";

// The phone's end of each tunnel: the bytes after TLS-PSK come here from the simulated phone and
// go to its TUN device, where the kernel's TCP serves RSD. The first `refused` tunnels are cut
// before their handshake, as a route that does not carry.
class PhoneTunnels {
public:
    PhoneTunnels(std::shared_ptr<tavrin::sim::TunDevice> tun, int refused)
        : tun_(std::move(tun)), refused_(refused),
          relay_("::ffff:" + std::string(kRelayHost), 0, [this](int connection) { serve(connection); })
    {
    }

    bool ready() const { return relay_.ready(); }
    std::string address() const { return std::string(kRelayHost) + ":" + std::to_string(relay_.port()); }
    int opened() const { return opened_; }
    // The phone goes away: the serving tunnel's stream ends.
    void endServing()
    {
        std::lock_guard guard(lock_);
        if (serving_ >= 0)
            ::shutdown(serving_, SHUT_RDWR);
    }

private:
    void serve(int connection)
    {
        if (++opened_ <= refused_) {
            ::shutdown(connection, SHUT_RDWR);
            return;
        }
        {
            std::lock_guard guard(lock_);
            serving_ = connection;
        }
        tavrin::sim::TunnelPhoneService service(tun_, kBedTunnel);
        tavrin::sim::servePortService(connection, service);
        std::lock_guard guard(lock_);
        serving_ = -1;
    }

    std::shared_ptr<tavrin::sim::TunDevice> tun_;
    int refused_;
    std::atomic<int> opened_ = 0;
    std::mutex lock_;
    int serving_ = -1;
    tavrin::sim::KernelTcpServer relay_;
};

struct RoadRun {
    std::exception_ptr failure;
    std::vector<Json> events;
    int readies = 0;
    std::optional<bridge::RsdPeer> peer;
};

class WirelessSessionRoadTest : public ::testing::Test {
protected:
    void start(int refusedTunnels)
    {
        std::string why;
        bed_ = AvahiTestBed::create(why, {true});
        if (!bed_)
            GTEST_SKIP() << why;
        tun_ = std::make_shared<tavrin::sim::TunDevice>(tavrin::test::nextTunName(), kBedTunnel.serverAddress,
                                                        kBedTunnel.mtu);
        ASSERT_TRUE(tun_->ready()) << tun_->failure();
        rsd_ = std::make_unique<tavrin::sim::KernelTcpServer>(
            kBedTunnel.serverAddress, kBedTunnel.serverRsdPort,
            [this](int connection) { tavrin::sim::serveRemoteXpc(connection, rsdBehaviour_, rsdLog_); });
        ASSERT_TRUE(rsd_->ready());
        tunnels_ = std::make_unique<PhoneTunnels>(tun_, refusedTunnels);
        ASSERT_TRUE(tunnels_->ready());

        // "::" takes both of the phone's addresses (IPv4 and the link's IPv6 link-local).
        phone_.start(*bed_, kUdid, {"--state", (dir_.path() / "phone.json").string(), "--bind", "::", "--tunnel-relay",
                                    tunnels_->address()});
        if (HasFatalFailure())
            return;
        platform::env::set("XDG_DATA_HOME", (dir_.path() / "data").string());
        provision();
    }

    void TearDown() override
    {
        platform::env::unset("XDG_DATA_HOME");
        phone_.stop();
        tunnels_.reset();
        rsd_.reset();
        bed_.reset();
    }

    // The record a USB provisioning pass leaves: pair setup with the phone, then its verification.
    void provision()
    {
        asio::io_context loop;
        const auto outcome = tavrin::test::runOnLoop(
            loop,
            [&]() -> asio::awaitable<void> {
                bridge::wireless::RemotePairingTunnelService service(kUdid, bed_->addressThere(), phone_.port(),
                                                                     bridge::pairing::RemotePairingRecords());
                try {
                    co_await service.connect(true);
                } catch (const bridge::pairing::RemotePairingCompleted&) {
                }
                co_await service.close();
            }(),
            30s);
        tavrin::test::expectNoFailure(outcome);
        ASSERT_EQ(bridge::pairing::RemotePairingRecords().identifiers(), std::vector<std::string>{kUdid});
    }

    // A wireless session as the program makes it, its HID session the double; `loseAfterReady`
    // ends the phone's tunnel once the session is ready.
    RoadRun runSession(std::optional<std::string> airplayPeer, bool loseAfterReady)
    {
        RoadRun run;
        tavrin::test::LockdownBed lockdownBed; // Apple's usbmux, with no phone on it
        const auto outcome = lockdownBed.run(
            [&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
                bridge::TouchSessionDependencies dependencies;
                dependencies.coreDevice = std::make_shared<bridge::UserspaceCoreDeviceClient>(5s);
                dependencies.remotePairingRoutes = std::make_shared<bridge::UserspaceRemotePairingRoutes>();
                // A browse lasts its whole time; a shorter one finds the phone on this link as well.
                dependencies.limits.remotePairingBrowse = 4s;
                HidDoubleSession session(channel, 120, std::string(kUdid), "wireless", std::nullopt,
                                         std::move(dependencies));
                session.setAirplayPeer(airplayPeer);
                session.ownRemotePairingRoad = true;
                session.endsAfterReady = [&](const HidDoubleSession& served) {
                    run.peer = served.rsd_peer;
                    if (loseAfterReady)
                        tunnels_->endServing();
                    return !loseAfterReady;
                };
                try {
                    co_await session.connect();
                } catch (...) {
                    run.failure = std::current_exception();
                }
                co_await session.cleanup();
                run.readies = session.readies;
            },
            90s);
        tavrin::test::expectNoFailure(outcome);
        run.events = lockdownBed.output.events();
        for (const Json& event : run.events)
            std::cout << event.dump() << "\n";
        return run;
    }

    // The events' "event"/"code" pairs of interest, in order.
    static std::vector<std::string> roadOf(const RoadRun& run)
    {
        std::vector<std::string> road;
        for (const Json& event : run.events) {
            const std::string kind = event.value("event", "");
            const std::string code = event.value("code", "");
            if (kind == "ready" || (kind == "status" && code == "discovering_wireless_device")
                || (kind == "warning" && code == "wireless_route_retry")
                || (kind == "status" && code == "transport_failure_detected"))
                road.push_back(kind == "ready" ? "ready" : code);
        }
        return road;
    }

    tavrin::test::TempDir dir_;
    std::unique_ptr<AvahiTestBed> bed_;
    std::shared_ptr<tavrin::sim::TunDevice> tun_;
    tavrin::sim::RemoteXpcPhoneBehaviour rsdBehaviour_{
        {{bridge::remote::xpc_flags::AlwaysSet, 0,
          bridge::remote::rsdHandshakeMessage({kUdid, "iPhone15,2", "17.4", {{"com.apple.coredevice.hid", 50001}}})}},
        {}};
    tavrin::sim::RemoteXpcPhoneLog rsdLog_;
    std::unique_ptr<tavrin::sim::KernelTcpServer> rsd_;
    std::unique_ptr<PhoneTunnels> tunnels_;
    tavrin::test::AdvertisedPairingPhone phone_;
};

TEST_F(WirelessSessionRoadTest, TheAirplayPeerIsReachedAndItsLostTunnelEndsTheSession)
{
    start(0);
    if (IsSkipped() || HasFatalFailure())
        return;
    const RoadRun run = runSession(bed_->addressThere(), true);
    EXPECT_EQ(bridge::prerequisiteCode(run.failure), "apple_connection_lost") << bridge::failureText(run.failure);
    EXPECT_EQ(bridge::failureText(run.failure), "The RemotePairing control transport disconnected.");
    EXPECT_EQ(run.readies, 1);
    ASSERT_TRUE(run.peer) << "RSD answered over the tunnel";
    EXPECT_EQ(run.peer->udid, kUdid);
    EXPECT_EQ(run.peer->productType, "iPhone15,2");
    EXPECT_EQ(roadOf(run), (std::vector<std::string>{"discovering_wireless_device", "ready", "transport_failure_detected"}));
    EXPECT_EQ(tunnels_->opened(), 1) << "one route: the peer at the port avahi answered";
    std::string reason;
    for (const Json& event : run.events) {
        if (event.value("step", "") == "hid_recovery_event" && event.value("code", "") == "transport_failure_detected")
            reason = event.value("reason", "");
    }
    EXPECT_EQ(reason, "CoreDevice _sock_read_task reached EOF") << "the phone ended the tunnel's stream";
}

TEST_F(WirelessSessionRoadTest, AFirstRouteThatDoesNotCarryGivesWayToTheNext)
{
    start(1);
    if (IsSkipped() || HasFatalFailure())
        return;
    const RoadRun run = runSession(std::nullopt, false);
    EXPECT_FALSE(run.failure) << bridge::failureText(run.failure);
    EXPECT_EQ(run.readies, 1);
    ASSERT_TRUE(run.peer);
    EXPECT_EQ(run.peer->udid, kUdid);
    EXPECT_EQ(roadOf(run), (std::vector<std::string>{"discovering_wireless_device", "wireless_route_retry", "ready"}));
    for (const Json& event : run.events) {
        if (event.value("code", "") == "wireless_route_retry") {
            EXPECT_EQ(event.value("message", ""), "Wireless route 1 failed; trying the next discovered address.");
        }
    }
    EXPECT_EQ(tunnels_->opened(), 2);
}

} // namespace
