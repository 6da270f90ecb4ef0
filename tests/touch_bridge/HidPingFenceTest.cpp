// The PING fence on a RemoteXPC connection against a scripted HTTP/2 phone on a socket pair: the
// phone's own PING and DATA before our acknowledgement, a GOAWAY or a reset stream instead of it,
// an acknowledgement of other bytes, a late one, none at all.
#include "BridgeErrors.h"
#include "async/AsyncEvent.h"
#include "async/Race.h"
#include "gate/HidPingFence.h"
#include "remote/Http2Frame.h"
#include "remote/RemoteXpcConnection.h"
#include "remote/XpcMessage.h"
#include "services/ServiceConnection.h"

#include "LoopRunner.h"
#include "support/LoopSleep.h"

#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace bridge::remote;
using Bytes = std::vector<std::uint8_t>;
using Opaque = std::array<std::uint8_t, 8>;

constexpr Opaque kPhonePing = {9, 8, 7, 6, 5, 4, 3, 2};

XpcMessage queuedMessage() { return {xpc_flags::AlwaysSet | xpc_flags::DataPresent, 7, XpcDictionary{{"queued", true}}}; }

asio::awaitable<Http2Frame> readFrameOf(asio::local::stream_protocol::socket& phone)
{
    Bytes bytes(kHttp2FrameHeaderSize + 8);
    co_await asio::async_read(phone, asio::buffer(bytes), asio::use_awaitable);
    Http2FrameReader reader;
    reader.feed(bytes);
    co_return *reader.next();
}

struct FenceCase {
    const char* what;
    // The phone's frames after it read our PING (its opaque bytes given).
    std::function<std::vector<Http2Frame>(const Opaque&)> answer;
    std::chrono::milliseconds answerDelay{0};
    std::string failure; // empty: the fence passes; else the start of the failure's text
};

TEST(HidPingFence, FencesThroughWhatThePhoneSendsMeanwhile)
{
    const Bytes data = encodeXpcMessage(queuedMessage());
    const std::vector<FenceCase> cases = {
        {"the phone's PING and DATA before our acknowledgement",
         [&](const Opaque& ours) {
             return std::vector<Http2Frame>{http2Ping(kPhonePing, false), http2Data(1, data, false), http2Ping(ours, true)};
         },
         std::chrono::milliseconds(0), ""},
        {"a late acknowledgement within the limit", [](const Opaque& ours) { return std::vector<Http2Frame>{http2Ping(ours, true)}; },
         std::chrono::milliseconds(100), ""},
        {"GOAWAY", [](const Opaque&) { return std::vector<Http2Frame>{http2GoAway(0, 0)}; }, std::chrono::milliseconds(0),
         "HID transport closed: GOAWAY last_stream=0 error=0"},
        {"a reset stream", [](const Opaque&) { return std::vector<Http2Frame>{http2RstStream(1, 8)}; },
         std::chrono::milliseconds(0), "HID transport closed: RST_STREAM stream=1 error=8"},
        {"an acknowledgement of other bytes, then silence",
         [](const Opaque& ours) {
             Opaque other = ours;
             other[0] ^= 0xff;
             return std::vector<Http2Frame>{http2Ping(other, true)};
         },
         std::chrono::milliseconds(0), "TimeoutError"},
    };
    for (const FenceCase& c : cases) {
        SCOPED_TRACE(c.what);
        asio::io_context loop;
        std::exception_ptr failure;
        bool phoneAnswered = false;
        std::optional<XpcMessage> queued;
        const auto outcome = tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> {
            asio::local::stream_protocol::socket ours(loop.get_executor());
            asio::local::stream_protocol::socket phone(loop.get_executor());
            asio::local::connect_pair(ours, phone);
            RemoteXpcConnection connection(std::make_unique<bridge::services::ServiceConnection>(
                bridge::services::StreamSocket(std::move(ours))));
            auto phoneSide = [&]() -> asio::awaitable<void> {
                const Http2Frame ping = co_await readFrameOf(phone);
                EXPECT_EQ(ping.type, Http2FrameType::Ping);
                EXPECT_EQ(ping.streamId, 0u);
                Opaque opaque{};
                std::copy(ping.payload.begin(), ping.payload.end(), opaque.begin());
                if (c.answerDelay.count() > 0)
                    co_await tavrin::test::sleepFor(c.answerDelay);
                Bytes out;
                for (const Http2Frame& frame : c.answer(opaque))
                    appendHttp2Frame(out, frame);
                co_await asio::async_write(phone, asio::buffer(out), asio::use_awaitable);
                bridge::AsyncEvent never(co_await asio::this_coro::executor);
                co_await never.wait();
            };
            try {
                co_await bridge::race(bridge::hidPingFence(connection, std::chrono::milliseconds(500)), phoneSide());
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure && std::string(c.what).find("DATA") != std::string::npos) {
                // Our answer to the phone's PING went out at once; its DATA waits for the reader.
                const Http2Frame answer = co_await readFrameOf(phone);
                phoneAnswered = answer.type == Http2FrameType::Ping && (answer.flags & http2_flags::Ack) != 0 &&
                                answer.payload == Bytes(kPhonePing.begin(), kPhonePing.end());
                queued = co_await bridge::with_timeout(connection.receive(1), std::chrono::seconds(2));
            }
        }());
        tavrin::test::expectNoFailure(outcome);
        if (c.failure.empty()) {
            EXPECT_FALSE(failure) << bridge::failureText(failure);
        } else {
            ASSERT_TRUE(failure);
            const std::string text = bridge::failureTypeName(failure) + ": " + bridge::failureText(failure);
            EXPECT_NE(text.find(c.failure), std::string::npos) << text;
            if (c.failure.starts_with("HID transport closed")) {
                EXPECT_TRUE(bridge::isDeviceFailureOf(failure, bridge::DeviceFailureKind::ConnectionFailed));
            }
        }
        if (std::string(c.what).find("DATA") != std::string::npos) {
            EXPECT_TRUE(phoneAnswered);
            ASSERT_TRUE(queued);
            EXPECT_EQ(*queued, queuedMessage());
        }
    }
}

} // namespace
