// The tunnel client on a tunnel service's connection, the phone played by the framing's own
// phone side on the other end of a socket pair: the handshake, packets both ways, the phone's
// end of the stream ending the reader (the tunnel died), a silent phone and a broken answer.
#include "BridgeErrors.h"
#include "TunnelTestPackets.h"
#include "tunnel/TunnelConnection.h"

#include "LoopRunner.h"

#include <asio/detached.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

// GCC 12 takes the frames of the tests' longer coroutines for a mismatched new and delete,
// though asio allocates and frees them through its own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace bridge;
using namespace bridge::tunnel;
using Bytes = std::vector<std::uint8_t>;
using tavrin::test::ipv6Packet;
using Local = asio::local::stream_protocol::socket;

const TunnelParameters kAnswer{"fd00:1::2", "ffff:ffff:ffff:ffff::", 1500, "fd00:1::1", 60123};

struct Pair {
    explicit Pair(asio::io_context& loop) : ours(loop), phone(loop) { asio::local::connect_pair(ours, phone); }
    Local ours;
    Local phone;
};

// The phone: reads the client's request, answers, then sends `packets` and ends the stream.
asio::awaitable<std::uint32_t> playPhone(Local& phone, Bytes answer, std::vector<Bytes> packets, Bytes& received,
                                         std::size_t expectReceived)
{
    TunnelStreamReader reader;
    std::array<std::uint8_t, 4096> buffer{};
    std::optional<std::string> request;
    while (!request) {
        const std::size_t count = co_await phone.async_read_some(asio::buffer(buffer), asio::use_awaitable);
        reader.feed(std::span(buffer).first(count));
        request = reader.nextHandshakeRecord();
    }
    const std::uint32_t mtu = parseTunnelHandshakeRequest(*request);
    co_await asio::async_write(phone, asio::buffer(answer), asio::use_awaitable);
    for (const Bytes& packet : packets)
        co_await asio::async_write(phone, asio::buffer(packet), asio::use_awaitable);
    while (received.size() < expectReceived) {
        const std::size_t count = co_await phone.async_read_some(asio::buffer(buffer), asio::use_awaitable);
        reader.feed(std::span(buffer).first(count));
        while (auto packet = reader.nextPacket())
            received.insert(received.end(), packet->begin(), packet->end());
    }
    phone.close();
    co_return mtu;
}

TEST(TunnelConnection, HandshakesCarriesPacketsBothWaysAndEndsWithThePhone)
{
    asio::io_context loop;
    Pair pair(loop);
    services::ServiceConnection service{services::StreamSocket(std::move(pair.ours))};
    const std::vector<Bytes> down = {ipv6Packet(20, 1), ipv6Packet(0, 2), ipv6Packet(1200, 3)};
    const Bytes up = ipv6Packet(60, 9);
    Bytes received;
    std::uint32_t askedMtu = 0;
    asio::co_spawn(loop, [&]() -> asio::awaitable<void> {
        askedMtu = co_await playPhone(pair.phone, encodeTunnelHandshakeResponse(kAnswer), down, received, up.size());
    }, asio::detached);

    std::vector<Bytes> read;
    const auto outcome = tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> {
        TunnelConnection tunnel(service);
        EXPECT_EQ(co_await tunnel.handshake(std::chrono::seconds(5), 1500), kAnswer);
        co_await tunnel.sendPacket(up);
        co_await tunnel.readPackets([&](Bytes packet) { read.push_back(std::move(packet)); });
    }());
    tavrin::test::expectNoFailure(outcome);
    EXPECT_EQ(askedMtu, 1500u);
    EXPECT_EQ(read, down);
    EXPECT_EQ(received, up);
}

TEST(TunnelConnection, ASilentPhoneTimesOutAndABrokenAnswerIsAProtocolFailure)
{
    struct Case {
        const char* what;
        std::optional<Bytes> answer; // nothing: the phone never answers
        const char* type;
    };
    Bytes wrongType(kTunnelMagic, kTunnelMagic + kTunnelMagicSize);
    const std::string json = R"({"type":"clientHandshakeRequest","mtu":1500})";
    wrongType.push_back(0);
    wrongType.push_back(static_cast<std::uint8_t>(json.size()));
    wrongType.insert(wrongType.end(), json.begin(), json.end());
    const std::vector<Case> cases = {
        {"silent", std::nullopt, "TimeoutError"},
        {"not a tunnel", Bytes{'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '2'}, "TunnelProtocolError"},
        {"the client's own record", wrongType, "TunnelProtocolError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asio::io_context loop;
        Pair pair(loop);
        services::ServiceConnection service{services::StreamSocket(std::move(pair.ours))};
        if (c.answer)
            asio::write(pair.phone, asio::buffer(*c.answer));
        const auto outcome = tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> {
            TunnelConnection tunnel(service);
            co_await tunnel.handshake(std::chrono::milliseconds(200));
        }());
        ASSERT_TRUE(outcome.failure);
        try {
            std::rethrow_exception(outcome.failure);
        } catch (const BridgeFailure& failure) {
            EXPECT_EQ(failure.typeName(), c.type);
        }
    }
}

} // namespace
