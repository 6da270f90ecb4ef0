// The session's road past lockdown over the bridge's own CoreDevice layers: the proxy on the
// simulated phone's TLS lockdown, the userspace tunnel on lwIP to the phone's TUN device, the
// dial plane and RSD answered by the kernel's TCP; the HID session is a double that declares
// ready and then ends. And a phone that does not offer the proxy.
#include "BridgeErrors.h"
#include "remote/RsdHandshake.h"
#include "session/LockdownConnect.h"
#include "session/UserspaceCoreDeviceClient.h"

#include "HidDoubleSession.h"
#include "LockdownBed.h"
#include "sim/coredevice/CoreDeviceProxyService.h"
#include "sim/coredevice/KernelTcpServer.h"
#include "sim/coredevice/RemoteXpcPhone.h"
#include "sim/coredevice/TunnelBed.h"
#include "support/PrivateLoopbackNetwork.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using tavrin::test::HidDoubleSession;
using tavrin::test::kBedTunnel;
using tavrin::test::kBedUdid;

struct RoadOutcome {
    std::exception_ptr failure;
    std::optional<bridge::RsdPeer> peer; // what RSD gave, seen at the ready
    int readies = 0;
};

RoadOutcome runRoad(tavrin::test::LockdownBed& bed)
{
    RoadOutcome road;
    const auto outcome = bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
        auto lockdown = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB", true, 5s);
        bridge::TouchSessionDependencies dependencies;
        dependencies.coreDevice = std::make_shared<bridge::UserspaceCoreDeviceClient>(5s);
        HidDoubleSession session(channel, 120, std::string(kBedUdid), "usb", std::nullopt, dependencies);
        session.endsAfterReady = [&road](const HidDoubleSession& served) {
            road.peer = served.rsd_peer;
            return true;
        };
        try {
            co_await session.connectPastLockdown(*lockdown);
        } catch (...) {
            road.failure = std::current_exception();
        }
        co_await session.cleanup();
        co_await lockdown->close();
        road.readies = session.readies;
    }, 30s);
    tavrin::test::expectNoFailure(outcome);
    return road;
}

TEST(SessionTunnelRoad, ReachesRsdThroughTheUserspaceTunnelAndClosesEverything)
{
    if (!tavrin::test::hasPrivateLoopbackNetwork())
        GTEST_SKIP() << "needs a private network namespace (root)";
    auto tun = std::make_shared<tavrin::sim::TunDevice>(tavrin::test::nextTunName(), kBedTunnel.serverAddress,
                                                        kBedTunnel.mtu);
    ASSERT_TRUE(tun->ready()) << tun->failure();
    const bridge::remote::RsdHandshake directory{kBedUdid, "iPhone14,2", "17.4", {{"com.apple.coredevice.hid", 50001}}};
    tavrin::sim::RemoteXpcPhoneBehaviour behaviour{
        {{bridge::remote::xpc_flags::AlwaysSet, 0, bridge::remote::rsdHandshakeMessage(directory)}}, {}};
    tavrin::sim::RemoteXpcPhoneLog log;
    tavrin::sim::KernelTcpServer rsd(kBedTunnel.serverAddress, kBedTunnel.serverRsdPort,
                                     [&](int connection) { tavrin::sim::serveRemoteXpc(connection, behaviour, log); });
    ASSERT_TRUE(rsd.ready());

    tavrin::test::LockdownBed bed;
    tavrin::sim::SimulatedPhone phone = tavrin::test::unpairedPhone();
    tavrin::sim::addCoreDeviceProxy(phone, tun, kBedTunnel);
    bed.usbmuxd.addPhone(phone);
    const RoadOutcome road = runRoad(bed);
    EXPECT_FALSE(road.failure) << bridge::failureText(road.failure);
    EXPECT_EQ(road.readies, 1);
    ASSERT_TRUE(road.peer);
    EXPECT_EQ(road.peer->udid, kBedUdid);
    EXPECT_EQ(road.peer->productVersion, "17.4");
    EXPECT_EQ(road.peer->services, (std::map<std::string, std::uint16_t>{{"com.apple.coredevice.hid", 50001}}));
    EXPECT_TRUE(bed.usbmuxd.waitUntilIdle(5000)) << "the proxy's usbmux connection closed within 5 s";
}

TEST(SessionTunnelRoad, AUsbPhoneWithoutTheProxyEndsTheStart)
{
    tavrin::test::LockdownBed bed;
    bed.usbmuxd.addPhone(tavrin::test::unpairedPhone());
    const RoadOutcome road = runRoad(bed);
    EXPECT_EQ(bridge::prerequisiteCode(road.failure), "wired_control_service_unavailable");
    EXPECT_EQ(road.readies, 0);
}

} // namespace
