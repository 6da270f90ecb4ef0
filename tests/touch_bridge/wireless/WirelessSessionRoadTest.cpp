// The wireless session end to end over the bridge's own layers, up to its HID session (a double):
// the phone in a second network namespace, advertised by its avahi-daemon (avahi-publish), serves
// RemotePairing (the simulated phone in Python) and the tunnel's TLS-PSK listener. A USB session
// first provisions the RemotePairing record through lockdown (the simulated usbmuxd's phone hands
// its pairing service to the Python phone). The wireless session then finds the phone by
// multicast DNS (or the direct query to the AirPlay peer), verifies the route with that record,
// runs the CoreDevice tunnel on lwIP over TLS-PSK to the phone's TUN device, and opens RSD there,
// answered by the kernel's TCP.
#include "BridgeErrors.h"
#include "platform/environment.h"
#include "remote/RsdHandshake.h"
#include "pairing/RemotePairingRecords.h"
#include "pairing/RemotePairingService.h"
#include "session/LockdownConnect.h"
#include "session/UserspaceCoreDeviceClient.h"
#include "session/UserspaceRemotePairingRoutes.h"
#include "session/UserspaceRemotePairingServices.h"

#include "dnssd/AvahiTestBed.h"
#include "sim/coredevice/CoreDeviceProxyService.h"
#include "sim/coredevice/KernelTcpServer.h"
#include "sim/coredevice/RemoteXpcPhone.h"
#include "sim/coredevice/TunnelBed.h"
#include "sim/coredevice/TunnelPhoneService.h"
#include "support/TempDir.h"
#include "touch_bridge/BridgeProcessRun.h"
#include "touch_bridge/HidDoubleSession.h"
#include "touch_bridge/LockdownBed.h"
#include "wireless/AdvertisedPairingPhone.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <sstream>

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

// The phone's RemotePairing service as lockdown hands it over on USB: its bytes go to the
// phone's RemotePairing server on the network and back.
class PairingServiceRelay final : public tavrin::sim::PortService {
public:
    PairingServiceRelay(const std::string& address, std::uint16_t port)
    {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket_ >= 0 && ::connect(socket_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
            ::close(socket_);
            socket_ = -1;
        }
    }
    ~PairingServiceRelay() override
    {
        if (socket_ >= 0)
            ::close(socket_);
    }

    tavrin::sim::PortServiceOutput opened() override { return {{}, socket_ < 0}; }
    tavrin::sim::PortServiceOutput received(std::span<const std::uint8_t> bytes) override
    {
        const bool sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
        return {{}, !sent};
    }
    int unaskedDescriptor() const override { return socket_; }
    tavrin::sim::PortServiceOutput unasked() override
    {
        std::vector<std::uint8_t> bytes(65536);
        const ssize_t count = ::recv(socket_, bytes.data(), bytes.size(), 0);
        bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        return {std::move(bytes), count <= 0};
    }

private:
    int socket_ = -1;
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

    // A USB session before the wireless one: lockdown, the RemotePairing provisioning through the
    // phone's pairing service (its record written here), the tunnel proxy to RSD and the ready.
    void provision()
    {
        tavrin::test::LockdownBed lockdownBed;
        tavrin::sim::SimulatedPhone phone = tavrin::test::unpairedPhone(kUdid);
        tavrin::sim::addCoreDeviceProxy(phone, tun_, kBedTunnel);
        phone.services.push_back({bridge::pairing::kRemotePairingLockdownServiceName, 49170, false});
        const std::string address = bed_->addressThere();
        const std::uint16_t port = phone_.port();
        phone.serviceBehaviours[bridge::pairing::kRemotePairingLockdownServiceName] =
            [address, port](std::unique_ptr<tavrin::sim::SimTlsServer>) -> std::unique_ptr<tavrin::sim::PortService> {
            return std::make_unique<PairingServiceRelay>(address, port);
        };
        lockdownBed.usbmuxd.addPhone(phone);
        int readies = 0;
        std::exception_ptr failure;
        const auto outcome = lockdownBed.run(
            [&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
                auto lockdown = co_await bridge::create_using_usbmux(std::string(kUdid), "USB", true, 5s);
                bridge::TouchSessionDependencies dependencies;
                dependencies.coreDevice = std::make_shared<bridge::UserspaceCoreDeviceClient>(5s);
                dependencies.remotePairing = std::make_shared<bridge::UserspaceRemotePairingServices>();
                HidDoubleSession session(channel, 120, std::string(kUdid), "usb", std::nullopt, std::move(dependencies));
                session.endsAfterReady = [](const HidDoubleSession&) { return true; };
                try {
                    co_await session.connectPastLockdown(*lockdown);
                } catch (...) {
                    failure = std::current_exception();
                }
                co_await session.cleanup();
                co_await lockdown->close();
                readies = session.readies;
            },
            60s);
        tavrin::test::expectNoFailure(outcome);
        EXPECT_FALSE(failure) << bridge::failureText(failure);
        EXPECT_EQ(readies, 1);
        bool provisioned = false;
        for (const Json& event : lockdownBed.output.events()) {
            std::cout << event.dump() << "\n";
            if (event.value("step", "") == "wireless_provision_result")
                provisioned = event.value("provision_ok", false);
        }
        EXPECT_TRUE(provisioned) << "the USB session's provisioning did not complete";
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
                dependencies.limits.remotePairingBrowse = 6s;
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
    // The phone's relay closes its socket as the tunnel ends; bytes of ours it had not read yet
    // turn that close into a reset, so the stream ends either way.
    EXPECT_TRUE(reason == "CoreDevice _sock_read_task reached EOF" ||
                reason == "CoreDevice _sock_read_task failed: ConnectionResetError: Connection reset by peer")
        << "the phone ended the tunnel's stream: " << reason;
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

// The built bridge takes the same road: its session (the program's own dependencies) finds the
// peer, verifies it with the record, tunnels to RSD and hands over to its HID session, whose
// outcome against this phone (no HID services behind RSD) is not what this run is about.
TEST_F(WirelessSessionRoadTest, TheBuiltBridgeReachesRsdOverTheWirelessTunnel)
{
    start(0);
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::size_t rsdBefore = rsd_->peers().size();
    const auto run = tavrin::test::runBridgeWithInputOpen(
        {"--wireless", "--udid", kUdid, "--airplay-peer", bed_->addressThere()}, 150s,
        {{"XDG_DATA_HOME", (dir_.path() / "data").string()},
         {"USBMUXD_SOCKET_ADDRESS", "UNIX:" + (dir_.path() / "no-usbmuxd").string()}});
    ASSERT_TRUE(run.ended) << "the bridge outlived 150 s";
    std::cout << run.output;
    std::vector<std::string> codes;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        const Json event = Json::parse(line, nullptr, false);
        if (event.is_object() && event.contains("code"))
            codes.push_back(event.value("code", ""));
    }
    EXPECT_NE(std::find(codes.begin(), codes.end(), "discovering_wireless_device"), codes.end()) << run.output;
    EXPECT_EQ(std::find(codes.begin(), codes.end(), "wireless_remote_pairing_required"), codes.end()) << run.output;
    EXPECT_EQ(std::find(codes.begin(), codes.end(), "wireless_device_not_discoverable"), codes.end()) << run.output;
    EXPECT_GT(rsd_->peers().size(), rsdBefore) << "RSD was not reached through the wireless tunnel";
    EXPECT_EQ(tunnels_->opened(), 1);
}

} // namespace
