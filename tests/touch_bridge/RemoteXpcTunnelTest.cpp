// RSD and a RemoteXPC service reached through the userspace tunnel, the phone's side on the
// kernel's TCP behind its TUN device and its HTTP/2 spoken by libnghttp2: the greeting with the
// phone's identity and services, messages larger than every flow-control window both ways, the
// PING fence under the request lock, GOAWAY on close, and greetings and names that are wrong.
#include "BridgeErrors.h"
#include "remote/RsdConnection.h"

#include "LoopRunner.h"
#include "sim/coredevice/TunnelBed.h"
#include "sim/coredevice/KernelTcpServer.h"
#include "sim/coredevice/RemoteXpcPhone.h"
#include "support/PrivateLoopbackNetwork.h"

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace bridge;
using namespace bridge::remote;
using namespace std::chrono_literals;
using tavrin::test::kBedTunnel;
using tavrin::test::TunnelBed;
using tavrin::test::withTunnel;

constexpr char kEchoService[] = "com.apple.coredevice.echo";

class RemoteXpcTunnelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tavrin::test::hasPrivateLoopbackNetwork())
            GTEST_SKIP() << "needs a private network namespace (root)";
        bed = std::make_unique<TunnelBed>(loop);
        ASSERT_TRUE(bed->ready()) << bed->tun->failure();
        echoBehaviour.respond = tavrin::sim::echoReply;
        echo = std::make_unique<tavrin::sim::KernelTcpServer>(kBedTunnel.serverAddress, 0, [this](int connection) {
            tavrin::sim::serveRemoteXpc(connection, echoBehaviour, echoLog);
        });
        ASSERT_TRUE(echo->ready());
        directory.udid = "00008110-000A1B2C3D4E5F60";
        directory.productType = "iPhone14,2";
        directory.productVersion = "17.4";
        directory.services = {{kEchoService, echo->port()}, {"com.apple.mobile.lockdown.remote.trusted", 49200}};
    }

    void startRsd(std::vector<XpcMessage> greeting)
    {
        rsdBehaviour.greeting = std::move(greeting);
        rsd = std::make_unique<tavrin::sim::KernelTcpServer>(kBedTunnel.serverAddress, kBedTunnel.serverRsdPort,
                                                             [this](int connection) {
            tavrin::sim::serveRemoteXpc(connection, rsdBehaviour, rsdLog);
        });
        ASSERT_TRUE(rsd->ready());
    }

    static RsdConnection rsdThrough(netstack::DialPlane& plane)
    {
        return RsdConnection(kBedTunnel.serverAddress, kBedTunnel.serverRsdPort,
                             [&plane](std::uint16_t port) { return plane.dial(port); });
    }

    asio::io_context loop;
    std::unique_ptr<TunnelBed> bed;
    RsdHandshake directory;
    tavrin::sim::RemoteXpcPhoneBehaviour echoBehaviour;
    tavrin::sim::RemoteXpcPhoneLog echoLog;
    tavrin::sim::RemoteXpcPhoneBehaviour rsdBehaviour;
    tavrin::sim::RemoteXpcPhoneLog rsdLog;
    std::unique_ptr<tavrin::sim::KernelTcpServer> echo;
    std::unique_ptr<tavrin::sim::KernelTcpServer> rsd;
};

TEST_F(RemoteXpcTunnelTest, RsdNamesThePhoneAndItsServicesWhichAnswerThroughTheTunnel)
{
    startRsd({{xpc_flags::AlwaysSet, 0, rsdHandshakeMessage(directory)}});
    // Beyond the phone's 64 KiB windows and our 1 MiB ones, so both sides must update them.
    const XpcData large(3 << 20, 0x5A);
    RsdHandshake seen;
    std::optional<XpcMessage> reply;
    bool fenced = false;
    const auto outcome = tavrin::test::runOnLoop(loop, withTunnel(*bed, [&](tunnel::UserspaceTunnel&,
                                                                            netstack::DialPlane& plane) -> asio::awaitable<void> {
        RsdConnection connection = rsdThrough(plane);
        co_await connection.open();
        seen = connection.handshake();
        auto service = co_await connection.connectRemoteXpc(kEchoService);
        XpcMessage request;
        request.flags = xpc_flags::AlwaysSet | xpc_flags::WantingReply;
        request.messageId = 7;
        request.body = XpcDictionary{{"Command", "echo"}, {"Payload", large}};
        co_await service->send(request);
        reply = co_await service->receiveBody();
        {
            auto guard = co_await service->requestLock().lock();
            const std::array<std::uint8_t, 8> opaque{1, 2, 3, 4, 5, 6, 7, 8};
            co_await service->ping(opaque);
            fenced = true;
        }
        co_await service->close();
        co_await connection.close();
        // The tunnel stays up until the phone has read what the closes sent last.
        for (int i = 0; i < 200 && (echoLog.goAways < 1 || rsdLog.goAways < 1); ++i) {
            asio::steady_timer pause(co_await asio::this_coro::executor, 10ms);
            co_await pause.async_wait(asio::use_awaitable);
        }
    }), 60s);
    tavrin::test::expectNoFailure(outcome);
    EXPECT_EQ(seen.udid, directory.udid);
    EXPECT_EQ(seen.productType, directory.productType);
    EXPECT_EQ(seen.productVersion, directory.productVersion);
    EXPECT_EQ(seen.services, directory.services);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->messageId, 7u);
    EXPECT_NE(reply->flags & xpc_flags::Reply, 0u);
    const XpcObject* payload = reply->body->find("Payload");
    ASSERT_NE(payload, nullptr);
    EXPECT_TRUE(*payload == XpcObject(large));
    EXPECT_TRUE(fenced);
    EXPECT_GE(echoLog.pings.load(), 1);
    EXPECT_GE(echoLog.windowUpdates.load(), 2) << "our opening's and our receive window's updates";
    EXPECT_FALSE(echoLog.protocolError.load());
    EXPECT_FALSE(rsdLog.protocolError.load());
    EXPECT_EQ(echoLog.goAways.load(), 1) << "the service's connection ended with GOAWAY";
    EXPECT_EQ(rsdLog.goAways.load(), 1) << "RSD's connection ended with GOAWAY";
}

struct BadGreeting {
    const char* name;
    XpcObject body;
    const char* failure;
};

TEST_F(RemoteXpcTunnelTest, AGreetingThatIsNoHandshakeFailsTheOpen)
{
    const BadGreeting cases[] = {
        {"other message", XpcDictionary{{"MessageType", "Heartbeat"}}, "RsdProtocolError"},
        {"port not a number", XpcDictionary{{"MessageType", "Handshake"},
                                            {"Services", XpcDictionary{{"x", XpcDictionary{{"Port", "http"}}}}}},
         "RsdProtocolError"},
        {"services not a dictionary", XpcDictionary{{"MessageType", "Handshake"}, {"Services", "none"}},
         "RsdProtocolError"},
    };
    for (const BadGreeting& bad : cases) {
        SCOPED_TRACE(bad.name);
        rsd.reset();
        startRsd({{xpc_flags::AlwaysSet, 0, bad.body}});
        std::string failure;
        const auto outcome = tavrin::test::runOnLoop(loop, withTunnel(*bed, [&](tunnel::UserspaceTunnel&,
                                                                                netstack::DialPlane& plane) -> asio::awaitable<void> {
            RsdConnection connection = rsdThrough(plane);
            try {
                co_await connection.open();
            } catch (const BridgeFailure& error) {
                failure = error.typeName();
            }
        }));
        tavrin::test::expectNoFailure(outcome);
        EXPECT_EQ(failure, bad.failure);
        bed = std::make_unique<TunnelBed>(loop);
        ASSERT_TRUE(bed->ready());
    }
}

TEST_F(RemoteXpcTunnelTest, AServiceRsdDoesNotListAndAnRsdThatIsNotThereFailApart)
{
    startRsd({{xpc_flags::AlwaysSet, 0, rsdHandshakeMessage(directory)}});
    std::string unlisted;
    std::string unreachable;
    const auto outcome = tavrin::test::runOnLoop(loop, withTunnel(*bed, [&](tunnel::UserspaceTunnel&,
                                                                            netstack::DialPlane& plane) -> asio::awaitable<void> {
        RsdConnection connection = rsdThrough(plane);
        co_await connection.open();
        try {
            co_await connection.connectService("com.apple.nothing");
        } catch (const BridgeFailure& error) {
            unlisted = error.typeName();
        }
        RsdConnection elsewhere(kBedTunnel.serverAddress, 2, [&plane](std::uint16_t port) { return plane.dial(port); });
        try {
            co_await elsewhere.open();
        } catch (const DeviceFailure& error) {
            unreachable = std::string(deviceFailureTypeName(error.kind()));
        }
        co_await connection.close();
    }));
    tavrin::test::expectNoFailure(outcome);
    EXPECT_EQ(unlisted, "RsdServiceUnavailable");
    EXPECT_EQ(unreachable, deviceFailureTypeName(DeviceFailureKind::ConnectionFailed));
}

} // namespace
