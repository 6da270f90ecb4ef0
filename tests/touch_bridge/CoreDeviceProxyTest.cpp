// The CoreDevice road's lower half end to end: lockdown over the simulated usbmuxd, the
// CoreDevice tunnel proxy started under TLS, the userspace tunnel over it, and RSD and a
// RemoteXPC service through the dial plane, answered by the kernel's TCP behind the phone's TUN
// device. And a phone that does not offer the proxy.
#include "BridgeErrors.h"
#include "remote/RsdConnection.h"
#include "session/LockdownConnect.h"
#include "tunnel/CoreDeviceProxy.h"
#include "tunnel/UserspaceTunnel.h"

#include "LockdownBed.h"
#include "sim/coredevice/TunnelBed.h"
#include "sim/coredevice/CoreDeviceProxyService.h"
#include "sim/coredevice/KernelTcpServer.h"
#include "sim/coredevice/RemoteXpcPhone.h"
#include "support/PrivateLoopbackNetwork.h"

#include <gtest/gtest.h>

namespace {

using namespace bridge;
using namespace bridge::remote;
using namespace std::chrono_literals;
using tavrin::test::kBedTunnel;
using tavrin::test::kBedUdid;
using tavrin::test::LockdownBed;

TEST(CoreDeviceProxy, LockdownStartsTheProxyWhoseTunnelReachesRsdAndItsServices)
{
    if (!tavrin::test::hasPrivateLoopbackNetwork())
        GTEST_SKIP() << "needs a private network namespace (root)";
    auto tun = std::make_shared<tavrin::sim::TunDevice>(tavrin::test::nextTunName(), kBedTunnel.serverAddress,
                                                        kBedTunnel.mtu);
    ASSERT_TRUE(tun->ready()) << tun->failure();
    tavrin::sim::RemoteXpcPhoneBehaviour echoBehaviour{{}, tavrin::sim::echoReply};
    tavrin::sim::RemoteXpcPhoneLog echoLog;
    tavrin::sim::KernelTcpServer echo(kBedTunnel.serverAddress, 0, [&](int connection) {
        tavrin::sim::serveRemoteXpc(connection, echoBehaviour, echoLog);
    });
    RsdHandshake directory{kBedUdid, "iPhone14,2", "17.4", {{"com.apple.coredevice.echo", echo.port()}}};
    tavrin::sim::RemoteXpcPhoneBehaviour rsdBehaviour{{{xpc_flags::AlwaysSet, 0, rsdHandshakeMessage(directory)}}, {}};
    tavrin::sim::RemoteXpcPhoneLog rsdLog;
    tavrin::sim::KernelTcpServer rsd(kBedTunnel.serverAddress, kBedTunnel.serverRsdPort, [&](int connection) {
        tavrin::sim::serveRemoteXpc(connection, rsdBehaviour, rsdLog);
    });
    ASSERT_TRUE(echo.ready() && rsd.ready());

    LockdownBed bed;
    tavrin::sim::SimulatedPhone phone = tavrin::test::unpairedPhone();
    tavrin::sim::addCoreDeviceProxy(phone, tun, kBedTunnel);
    bed.usbmuxd.addPhone(phone);
    bool proxyUnderTls = false;
    tunnel::TunnelParameters parameters;
    std::string rsdUdid;
    std::optional<XpcMessage> reply;
    const auto outcome = bed.run([&](BridgeChannel&) -> asio::awaitable<void> {
        auto lockdown = co_await create_using_usbmux(std::string(kBedUdid), "USB", true, 5s);
        auto proxy = co_await tunnel::startCoreDeviceProxy(*lockdown);
        proxyUnderTls = proxy->tlsActive();
        auto userspace = co_await tunnel::UserspaceTunnel::start(*proxy, 5s);
        parameters = userspace->parameters();
        userspace->interface().setPeer(parameters.serverAddress);
        netstack::DialPlane plane(userspace->interface(), parameters.serverAddress);
        plane.open();
        RsdConnection directoryConnection(parameters.serverAddress, parameters.serverRsdPort,
                                          [&plane](std::uint16_t port) { return plane.dial(port); });
        co_await directoryConnection.open();
        rsdUdid = directoryConnection.udid();
        auto service = co_await directoryConnection.connectRemoteXpc("com.apple.coredevice.echo");
        XpcMessage request;
        request.flags = xpc_flags::AlwaysSet | xpc_flags::WantingReply;
        request.messageId = 1;
        request.body = XpcDictionary{{"Payload", XpcData(200000, 0x33)}};
        co_await service->send(request);
        reply = co_await service->receiveBody();
        co_await service->close();
        co_await directoryConnection.close();
        co_await plane.close();
        co_await userspace->close();
        co_await userspace->closeStack();
        co_await lockdown->close();
    }, 30s);
    tavrin::test::expectNoFailure(outcome);
    EXPECT_TRUE(proxyUnderTls);
    EXPECT_EQ(parameters, kBedTunnel);
    EXPECT_EQ(rsdUdid, kBedUdid);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(*reply->body->find("Payload") == XpcObject(XpcData(200000, 0x33)));
    EXPECT_TRUE(bed.usbmuxd.waitUntilIdle(5000)) << "every usbmux tunnel closed within 5 s";
}

TEST(CoreDeviceProxy, APhoneWithoutTheProxyRejectsItAsAnInvalidService)
{
    LockdownBed bed;
    bed.usbmuxd.addPhone(tavrin::test::unpairedPhone());
    std::optional<DeviceFailureKind> kind;
    const auto outcome = bed.run([&](BridgeChannel&) -> asio::awaitable<void> {
        auto lockdown = co_await create_using_usbmux(std::string(kBedUdid), "USB", true, 5s);
        try {
            co_await tunnel::startCoreDeviceProxy(*lockdown);
        } catch (const DeviceFailure& failure) {
            kind = failure.kind();
        }
        co_await lockdown->close();
    });
    tavrin::test::expectNoFailure(outcome);
    EXPECT_EQ(kind, DeviceFailureKind::InvalidService);
}

} // namespace
