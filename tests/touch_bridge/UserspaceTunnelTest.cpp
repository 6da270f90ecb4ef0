// The userspace tunnel against the kernel's TCP: the simulated phone's end is a TUN device, so
// every connection the dial plane makes is answered by Linux's own stack, an implementation
// independent of lwIP. Handshake, data both ways with flow control, refusals, the tunnel dying
// under open connections, and closing the stack.
#include "BridgeErrors.h"
#include "netstack/DialPlane.h"
#include "tunnel/UserspaceTunnel.h"

#include "LoopRunner.h"
#include "sim/coredevice/TunnelBed.h"
#include "sim/coredevice/KernelTcpServer.h"
#include "support/PrivateLoopbackNetwork.h"

#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

#include <numeric>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace bridge;
using namespace std::chrono_literals;
using tavrin::test::kBedTunnel;
using tavrin::test::TunnelBed;
using tavrin::test::withTunnel;

std::string pattern(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return text;
}

class UserspaceTunnelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tavrin::test::hasPrivateLoopbackNetwork())
            GTEST_SKIP() << "needs a private network namespace (root)";
        bed = std::make_unique<TunnelBed>(loop);
        ASSERT_TRUE(bed->ready()) << bed->tun->failure();
    }

    asio::io_context loop;
    std::unique_ptr<TunnelBed> bed;
};

TEST_F(UserspaceTunnelTest, DialsTheKernelsTcpAndCarriesAMebibyteBothWays)
{
    tavrin::sim::KernelTcpServer echo(kBedTunnel.serverAddress, 0, tavrin::sim::echoConnection);
    ASSERT_TRUE(echo.ready());
    const std::string sent = pattern(1 << 20);
    std::string received;
    tunnel::TunnelParameters seen;
    const auto outcome = tavrin::test::runOnLoop(loop, withTunnel(*bed, [&](tunnel::UserspaceTunnel& tunnel,
                                                                            netstack::DialPlane& plane) -> asio::awaitable<void> {
        seen = tunnel.parameters();
        services::ServiceConnection connection(co_await plane.dial(echo.port()));
        // Writing all before reading anything: both windows fill and must open again.
        co_await connection.send(sent);
        received = co_await connection.receive(sent.size());
        co_await connection.close();
    }), 30s);
    tavrin::test::expectNoFailure(outcome);
    EXPECT_EQ(seen, kBedTunnel);
    EXPECT_EQ(bed->requestedMtu(), tunnel::kDefaultTunnelMtu);
    EXPECT_TRUE(received == sent) << "the echo differs after " << received.size() << " bytes";
    EXPECT_EQ(echo.peers(), std::vector<std::string>{kBedTunnel.clientAddress});
}

TEST_F(UserspaceTunnelTest, SeveralConnectionsAtOnceKeepTheirOwnBytes)
{
    tavrin::sim::KernelTcpServer echo(kBedTunnel.serverAddress, 0, tavrin::sim::echoConnection);
    ASSERT_TRUE(echo.ready());
    std::vector<std::string> echoed(3);
    const auto outcome = tavrin::test::runOnLoop(loop, withTunnel(*bed, [&](tunnel::UserspaceTunnel&,
                                                                            netstack::DialPlane& plane) -> asio::awaitable<void> {
        std::vector<std::unique_ptr<services::ServiceConnection>> connections;
        for (int i = 0; i < 3; ++i)
            connections.push_back(std::make_unique<services::ServiceConnection>(co_await plane.dial(echo.port())));
        for (int round = 0; round < 20; ++round) {
            for (int i = 0; i < 3; ++i)
                co_await connections[static_cast<std::size_t>(i)]->send(std::string(100 + i, static_cast<char>('a' + i)));
        }
        for (int i = 0; i < 3; ++i)
            echoed[static_cast<std::size_t>(i)] = co_await connections[static_cast<std::size_t>(i)]->receive(20 * (100 + i));
    }), 30s);
    tavrin::test::expectNoFailure(outcome);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(echoed[static_cast<std::size_t>(i)], std::string(20 * (100 + i), static_cast<char>('a' + i)));
}

TEST_F(UserspaceTunnelTest, APortWithNoServiceIsRefusedAsAConnectionFailure)
{
    std::string failure;
    const auto outcome = tavrin::test::runOnLoop(loop, withTunnel(*bed, [&](tunnel::UserspaceTunnel&,
                                                                            netstack::DialPlane& plane) -> asio::awaitable<void> {
        try {
            co_await plane.dial(1);
        } catch (const DeviceFailure& error) {
            failure = std::string(deviceFailureTypeName(error.kind())) + ": " + error.what();
        }
    }));
    tavrin::test::expectNoFailure(outcome);
    EXPECT_NE(failure.find("reset by the phone"), std::string::npos) << failure;
}

TEST_F(UserspaceTunnelTest, ThePhoneEndingTheStreamEndsBothReadersAndItsConnections)
{
    tavrin::sim::KernelTcpServer echo(kBedTunnel.serverAddress, 0, tavrin::sim::echoConnection);
    ASSERT_TRUE(echo.ready());
    bool socketReaderRan = false;
    bool readersEnded = false;
    bool dialRefused = false;
    bool connectionEnded = false;
    const auto outcome = tavrin::test::runOnLoop(loop, withTunnel(*bed, [&](tunnel::UserspaceTunnel& tunnel,
                                                                            netstack::DialPlane& plane) -> asio::awaitable<void> {
        services::ServiceConnection connection(co_await plane.dial(echo.port()));
        co_await connection.send("ping");
        EXPECT_EQ(co_await connection.receive(4), "ping");
        socketReaderRan = tunnel.socketReaderRunning() && tunnel.interfaceReaderRunning();
        bed->endPhone();
        co_await tunnel.waitUntilDied();
        // The socket reader's end takes the interface down, and the interface reader with it.
        for (int i = 0; i < 100 && (tunnel.socketReaderRunning() || tunnel.interfaceReaderRunning()); ++i) {
            asio::steady_timer pause(co_await asio::this_coro::executor, 10ms);
            co_await pause.async_wait(asio::use_awaitable);
        }
        readersEnded = !tunnel.socketReaderRunning() && !tunnel.interfaceReaderRunning();
        try {
            co_await connection.receive(1);
        } catch (const DeviceFailure&) {
            connectionEnded = true;
        }
        try {
            co_await plane.dial(echo.port());
        } catch (const DeviceFailure&) {
            dialRefused = true;
        }
    }));
    tavrin::test::expectNoFailure(outcome);
    EXPECT_TRUE(socketReaderRan);
    EXPECT_TRUE(readersEnded) << "the tunnel's readers did not end within 1 s of the phone's end";
    EXPECT_TRUE(connectionEnded);
    EXPECT_TRUE(dialRefused);
}

TEST_F(UserspaceTunnelTest, ClosingTheDialPlaneResetsTheConnectionsItOpened)
{
    std::atomic<bool> serverSawEnd = false;
    tavrin::sim::KernelTcpServer server(kBedTunnel.serverAddress, 0, [&](int connection) {
        char byte = 0;
        while (::recv(connection, &byte, 1, 0) > 0) {
        }
        serverSawEnd = true;
    });
    ASSERT_TRUE(server.ready());
    const auto outcome = tavrin::test::runOnLoop(loop, withTunnel(*bed, [&](tunnel::UserspaceTunnel&,
                                                                            netstack::DialPlane& plane) -> asio::awaitable<void> {
        services::ServiceConnection connection(co_await plane.dial(server.port()));
        co_await connection.send("x");
        co_await plane.close();
        for (int i = 0; i < 200 && !serverSawEnd; ++i) {
            asio::steady_timer pause(co_await asio::this_coro::executor, 10ms);
            co_await pause.async_wait(asio::use_awaitable);
        }
    }));
    tavrin::test::expectNoFailure(outcome);
    EXPECT_TRUE(serverSawEnd) << "the phone's service did not see its connection end within 2 s of the plane's close";
}

} // namespace
