// The userspace tunnel against the kernel's TCP: the simulated phone's end is a TUN device, so
// every connection the dial plane makes is answered by Linux's own stack, an implementation
// independent of lwIP. Handshake, data both ways with flow control, refusals, the tunnel dying
// under open connections and how each reader ended, and closing the stack.
#include "BridgeErrors.h"
#include "async/Race.h"
#include "netstack/DialPlane.h"
#include "session/StreamTunnelService.h"
#include "session/UserspaceCoreDeviceClient.h"
#include "tunnel/TunnelFraming.h"
#include "tunnel/UserspaceTunnel.h"

#include "LoopRunner.h"
#include "sim/coredevice/TunnelBed.h"
#include "sim/coredevice/KernelTcpServer.h"
#include "support/PrivateLoopbackNetwork.h"

#include <asio/local/connect_pair.hpp>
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
    std::optional<tunnel::ReaderOutcome::End> socketEnd;
    std::optional<tunnel::ReaderOutcome::End> interfaceEnd;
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
        socketEnd = tunnel.socketReader().end;
        interfaceEnd = tunnel.interfaceReader().end;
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
    EXPECT_EQ(socketEnd, tunnel::ReaderOutcome::End::Eof) << "the phone ended the stream";
    EXPECT_EQ(interfaceEnd, tunnel::ReaderOutcome::End::Eof) << "the interface closed under its reader";
}

// A tunnel service over one end of a socket pair.
class PairTunnelService final : public StreamTunnelService {
public:
    explicit PairTunnelService(services::ServiceConnection& connection) : connection_(connection) {}
    asio::awaitable<services::ServiceConnection*> tunnelStream(std::chrono::steady_clock::duration) override
    {
        co_return &connection_;
    }
    asio::awaitable<void> close() override { co_await connection_.close(); }
    void abort() override { connection_.abort(); }

private:
    services::ServiceConnection& connection_;
};

// What the transport monitor reports comes from here: a reader that failed keeps its failure.
TEST(UserspaceTunnelReaders, AStreamThatBreaksItsFramingFailsTheSocketReaderWithTheReason)
{
    asio::io_context loop;
    asio::local::stream_protocol::socket ours(loop);
    asio::local::stream_protocol::socket phone(loop);
    asio::local::connect_pair(ours, phone);
    services::ServiceConnection connection{services::StreamSocket(std::move(ours))};
    std::vector<std::uint8_t> answer = tunnel::encodeTunnelHandshakeResponse(kBedTunnel);
    // An IPv4 header where the tunnel carries IPv6 only.
    const std::vector<std::uint8_t> notIpv6 = {0x45, 0, 0, 20, 0, 0, 0, 0, 64, 6, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
    answer.insert(answer.end(), notIpv6.begin(), notIpv6.end());
    asio::write(phone, asio::buffer(answer));
    std::optional<TunnelReaderState> socketReader;
    std::optional<TunnelReaderState> interfaceReader;
    const auto outcome = tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> {
        UserspaceCoreDeviceClient client(5s);
        PairTunnelService service(connection);
        TunnelResult result = co_await client.startTunnel(service);
        co_await with_timeout(result.client->waitReaderEnded(), 5s);
        socketReader = result.client->readerTask(kSocketReaderTask);
        co_await result.client->closeInterface();
        interfaceReader = result.client->readerTask(kInterfaceReaderTask);
        co_await result.client->exitTunnel(nullptr);
    }());
    tavrin::test::expectNoFailure(outcome);
    ASSERT_TRUE(socketReader && interfaceReader);
    EXPECT_EQ(socketReader->end, TunnelReaderState::End::Failed);
    EXPECT_EQ(socketReader->failureType, "TunnelProtocolError");
    EXPECT_EQ(socketReader->failureText, "Tunnel packet is not IPv6");
    EXPECT_NE(interfaceReader->end, TunnelReaderState::End::Failed) << "the interface reader ended with the interface";
    EXPECT_NE(interfaceReader->end, TunnelReaderState::End::Running);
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
