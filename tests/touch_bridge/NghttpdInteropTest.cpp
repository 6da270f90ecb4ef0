// The bridge's HTTP/2 framer against nghttpd (nghttp2-server), an independent HTTP/2 server,
// reached through the userspace tunnel: its SETTINGS acknowledged, RemoteXPC's channel openings
// (header blocks that are no HTTP requests) reset by it with RST_STREAM, a request whose answer
// is larger than every window (our WINDOW_UPDATEs keep it coming), our PING and the HID session's
// PING fence answered, and our GOAWAY ending the connection.
#include "BridgeErrors.h"
#include "gate/HidPingFence.h"
#include "remote/RemoteXpcConnection.h"

#include "LoopRunner.h"
#include "sim/coredevice/TunnelBed.h"
#include "support/ChildProgram.h"
#include "support/PrivateLoopbackNetwork.h"
#include "support/ProcessReaper.h"
#include "support/TempDir.h"

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <fstream>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace bridge;
using namespace bridge::remote;
using namespace std::chrono_literals;
using tavrin::test::kBedTunnel;

constexpr std::uint16_t kNghttpdPort = 8442;

// GET /message on `stream`, by hand in HPACK: the static table's :method GET, :scheme http, and
// literal :authority and :path values.
std::vector<std::uint8_t> requestBlock()
{
    std::vector<std::uint8_t> block = {0x82, 0x86};
    const auto literal = [&](std::uint8_t nameIndex, const std::string& value) {
        block.push_back(static_cast<std::uint8_t>(0x40 | nameIndex));
        block.push_back(static_cast<std::uint8_t>(value.size()));
        block.insert(block.end(), value.begin(), value.end());
    };
    literal(1, "phone");
    literal(4, "/message");
    return block;
}

TEST(NghttpdInterop, OurFramerSpeaksWithAnIndependentServerThroughTheTunnel)
{
    if (!tavrin::test::hasPrivateLoopbackNetwork())
        GTEST_SKIP() << "needs a private network namespace (root)";
    const auto program = tavrin::test::findProgram("nghttpd");
    ASSERT_TRUE(program.has_value()) << "nghttpd (nghttp2-server) is not installed";
    asio::io_context loop;
    tavrin::test::TunnelBed bed(loop);
    ASSERT_TRUE(bed.ready()) << bed.tun->failure();

    // The file it serves is itself a RemoteXPC message, so our reader takes the answer whole.
    XpcMessage served;
    served.messageId = 42;
    served.body = XpcDictionary{{"Payload", XpcData(3 << 20, 0x6B)}};
    const std::vector<std::uint8_t> file = encodeXpcMessage(served);
    tavrin::test::TempDir htdocs;
    std::ofstream(htdocs / "message", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

    platform::process::LaunchOptions options;
    options.program = *program;
    options.arguments = {"--no-tls", "-a", kBedTunnel.serverAddress, "-d", htdocs.path().string(),
                         std::to_string(kNghttpdPort)};
    options.output = platform::process::Stream::Null;
    auto server = platform::process::spawn(options);
    ASSERT_NE(server, nullptr);

    std::optional<XpcMessage> answer;
    std::string rootChannel;
    bool pinged = false;
    bool fenced = false;
    std::int64_t windowAfter = 0;
    const auto outcome = tavrin::test::runOnLoop(loop, tavrin::test::withTunnel(bed, [&](tunnel::UserspaceTunnel&,
                                                                                       netstack::DialPlane& plane) -> asio::awaitable<void> {
        std::optional<services::StreamSocket> socket;
        for (int attempt = 0; attempt < 100 && !socket; ++attempt) {
            bool refused = false;
            try {
                socket.emplace(co_await plane.dial(kNghttpdPort));
            } catch (const DeviceFailure&) {
                refused = true;
            }
            if (refused) {
                asio::steady_timer pause(co_await asio::this_coro::executor, 50ms);
                co_await pause.async_wait(asio::use_awaitable);
            }
        }
        if (!socket)
            throw std::runtime_error("nghttpd did not listen within 5 s");
        RemoteXpcConnection connection(std::make_unique<services::ServiceConnection>(std::move(*socket)));
        co_await connection.open();
        co_await connection.writeFrame(http2Headers(5, requestBlock(), http2_flags::EndHeaders | http2_flags::EndStream));
        answer = co_await connection.receive(5);
        try {
            co_await connection.receive(kRootChannel);
        } catch (const BridgeFailure& failure) {
            rootChannel = failure.typeName();
        }
        {
            auto guard = co_await connection.requestLock().lock();
            const std::array<std::uint8_t, 8> opaque{9, 8, 7, 6, 5, 4, 3, 2};
            co_await connection.ping(opaque);
            pinged = true;
        }
        // The HID session's fence: the same round trip with random bytes, bounded, under the lock.
        co_await hidPingFence(connection, 3s);
        fenced = true;
        windowAfter = connection.sendWindow();
        co_await connection.close();
    }), 60s);
    const auto ended = tavrin::test::endChild(server.get());
    tavrin::test::expectNoFailure(outcome);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->messageId, 42u);
    EXPECT_TRUE(answer->body == served.body) << "the 3 MiB answer came through our windows whole";
    EXPECT_EQ(rootChannel, "Http2ProtocolError") << "nghttpd resets a channel opened without a request";
    EXPECT_TRUE(pinged);
    EXPECT_TRUE(fenced);
    EXPECT_GT(windowAfter, 0);
    EXPECT_EQ(ended.how, tavrin::test::Ending::How::EndedWhenAsked) << describe(ended);
}

} // namespace
