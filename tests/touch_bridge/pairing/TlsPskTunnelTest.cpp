// The tunnel's TLS-PSK against OpenSSL's own server (`openssl s_server -psk`), and the whole
// RemotePairing tunnel service against the simulated phone: verify, listener, TLS-PSK, the
// CoreDevice tunnel's handshake and a packet through it.
#include "wireless/RemotePairingTunnelService.h"

#include "pairing/SimulatedPairingPhone.h"
#include "touch_bridge/LoopRunner.h"

#include <asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace bridge::wireless {
namespace {

using namespace std::chrono_literals;

constexpr char kUdid[] = "00008110-000A1D2C3E4F5061";

std::uint16_t freePort()
{
    asio::io_context context;
    asio::ip::tcp::acceptor probe(context, {asio::ip::make_address_v4("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

std::string readFor(int fd, const std::string& wanted, std::chrono::milliseconds limit)
{
    tavrin::test::LineReader lines(fd);
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (const auto line = lines.next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())))
            seen += *line + "\n";
        else
            break;
    }
    return seen;
}

struct PskServer {
    explicit PskServer(const pairing::Bytes& key) : port(freePort())
    {
        std::string hex;
        for (const auto byte : key) {
            static constexpr char digits[] = "0123456789abcdef";
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
        platform::process::LaunchOptions options;
        options.program = "/usr/bin/openssl";
        options.arguments = {"s_server", "-quiet", "-nocert", "-psk", hex, "-psk_identity", "", "-accept",
                             std::to_string(port), "-tls1_2", "-cipher", "PSK"};
        // s_server ends at the end of its standard input: it stays open.
        options.input = platform::process::Stream::Pipe;
        options.output = platform::process::Stream::Pipe;
        options.error = platform::process::Stream::Null;
        child = platform::process::spawn(options);
        // Accepting once a connection goes through (a probe that is no TLS client is dropped by
        // s_server, which goes on listening).
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            asio::io_context context;
            asio::ip::tcp::socket probe(context);
            std::error_code error;
            probe.connect({asio::ip::make_address_v4("127.0.0.1"), port}, error);
            if (!error)
                return;
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "openssl s_server did not listen on " << port << " within 10 s";
    }
    ~PskServer() { tavrin::test::endChild(child.get()); }

    std::uint16_t port;
    std::unique_ptr<platform::process::Process> child;
};

std::exception_ptr sendUnderPsk(std::uint16_t port, const pairing::Bytes& key, const std::string& text)
{
    asio::io_context loop;
    const auto outcome = tavrin::test::runOnLoop(
        loop,
        [&]() -> asio::awaitable<void> {
            auto connection = co_await dialRoute("127.0.0.1", port);
            co_await connection->startTlsPsk(key);
            co_await connection->send(text);
            co_await connection->close();
        }(),
        15s);
    return outcome.failure;
}

TEST(TlsPsk, OpenSslsServerReadsWhatTheBridgeSendsUnderTheKey)
{
    const pairing::Bytes key = pairing::randomBytes(32);
    PskServer server(key);
    EXPECT_FALSE(sendUnderPsk(server.port, key, "through the tunnel's TLS\n"));
    const std::string seen = readFor(server.child->outputHandle(), "through the tunnel's TLS", 10s);
    EXPECT_NE(seen.find("through the tunnel's TLS"), std::string::npos) << seen;
}

TEST(TlsPsk, AnotherKeyFailsTheHandshake)
{
    PskServer server(pairing::randomBytes(32));
    EXPECT_TRUE(sendUnderPsk(server.port, pairing::randomBytes(32), "never\n"));
}

TEST(RemotePairingTunnelService, VerifiesOpensTheTunnelAndCarriesAPacket)
{
    tavrin::test::TempDir dir;
    const auto log = dir.path() / "tunnel.bin";
    tavrin::test::SimulatedPairingPhone phone(kUdid, dir.path() / "phone.json", "127.0.0.1", log);
    ASSERT_NE(phone.port(), 0);
    const pairing::RemotePairingRecords records(dir.path() / "records");

    asio::io_context loop;
    tunnel::TunnelParameters parameters;
    std::vector<std::uint8_t> packet(40 + 8, 0);
    packet[0] = 0x60;
    packet[5] = 8; // payload length
    std::fill(packet.begin() + 40, packet.end(), 0x5A);
    const auto outcome = tavrin::test::runOnLoop(
        loop,
        [&]() -> asio::awaitable<void> {
            RemotePairingTunnelService provisioning(kUdid, "127.0.0.1", phone.port(), records);
            try {
                co_await provisioning.connect(true);
            } catch (const pairing::RemotePairingCompleted&) {
            }
            co_await provisioning.close();

            RemotePairingTunnelService service(kUdid, "127.0.0.1", phone.port(), records);
            co_await service.connect(false);
            EXPECT_TRUE(service.connected());
            auto tunnel = co_await service.startTcpTunnel(10s);
            parameters = tunnel.parameters;
            co_await tunnel.tunnel->sendPacket(packet);
            co_await tunnel.connection->close();
            co_await service.close();
        }(),
        40s);
    tavrin::test::expectNoFailure(outcome);
    EXPECT_EQ(parameters.serverRsdPort, 58783);
    EXPECT_EQ(parameters.serverAddress, "fd35:d15d:9fc2::1");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string seen;
    while (seen.size() < packet.size() && std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(log, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        seen = text.str();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(seen, std::string(packet.begin(), packet.end())) << "the phone's side did not receive the packet within 10 s";
}

} // namespace
} // namespace bridge::wireless
