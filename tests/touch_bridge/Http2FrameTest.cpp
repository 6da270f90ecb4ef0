// The HTTP/2 frame layer of RemoteXPC: byte forms, the reader's cutting, the control frames'
// checks, and a whole RemoteXPC opening against an independent HTTP/2 stack (python3-h2) that
// answers with SETTINGS, PING, WINDOW_UPDATE, DATA, RST_STREAM and GOAWAY.
#include "BridgeErrors.h"
#include "remote/Http2Frame.h"
#include "remote/RemoteXpcOpening.h"
#include "remote/RsdHandshake.h"
#include "remote/XpcCodec.h"
#include "remote/XpcMessage.h"

#include "support/ProcessReaper.h"
#include "platform/process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace bridge::remote;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const Http2Frame& frame)
{
    Bytes out;
    appendHttp2Frame(out, frame);
    return out;
}

std::vector<Http2Frame> readAll(const Bytes& stream, std::size_t step)
{
    Http2FrameReader reader;
    std::vector<Http2Frame> frames;
    for (std::size_t at = 0; at < stream.size(); at += step) {
        reader.feed(std::span(stream).subspan(at, std::min(step, stream.size() - at)));
        while (auto frame = reader.next())
            frames.push_back(std::move(*frame));
    }
    EXPECT_EQ(reader.buffered(), 0u);
    return frames;
}

const std::array<std::uint8_t, 8> kOpaque = {8, 7, 6, 5, 4, 3, 2, 1};

TEST(Http2Frame, WritesTheFrameHeaderAndReadsFramesWhateverTheSplit)
{
    EXPECT_EQ(bytesOf(http2WindowUpdate(0, 983041)),
              (Bytes{0, 0, 4, 8, 0, 0, 0, 0, 0, 0x00, 0x0f, 0x00, 0x01}));
    EXPECT_EQ(bytesOf(http2SettingsAck()), (Bytes{0, 0, 0, 4, 1, 0, 0, 0, 0}));
    const Bytes body(20000 - 9, 0xab);
    const std::vector<Http2Frame> frames = {
        http2SettingsFrame({{http2_settings::MaxConcurrentStreams, 100}, {http2_settings::InitialWindowSize, 1048576}}),
        http2Ping(kOpaque, true),
        http2Headers(3, {}, http2_flags::EndHeaders),
        http2Data(3, std::span(body).first(16384), true),
        http2RstStream(5, 8),
        http2GoAway(7, 2),
    };
    Bytes stream;
    for (const Http2Frame& frame : frames)
        appendHttp2Frame(stream, frame);
    for (const std::size_t step : {std::size_t{1}, std::size_t{9}, std::size_t{1000}, stream.size()}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(readAll(stream, step), frames);
    }
    const auto settings = parseHttp2Settings(frames[0]);
    EXPECT_EQ(settings, (Http2Settings{{3, 100}, {4, 1048576}}));
    EXPECT_EQ(parseHttp2Ping(frames[1]), Bytes(kOpaque.begin(), kOpaque.end()));
    EXPECT_EQ(parseHttp2RstStream(frames[4]), 8u);
    EXPECT_EQ(parseHttp2GoAway(frames[5]).lastStreamId, 7u);
    EXPECT_EQ(parseHttp2GoAway(frames[5]).errorCode, 2u);
}

TEST(Http2Frame, RefusesWhatTheProtocolForbids)
{
    Http2FrameReader reader;
    reader.feed(Bytes{0, 0x40, 0x01, 0, 0, 0, 0, 0, 1}); // 16385 bytes announced
    EXPECT_THROW(reader.next(), bridge::BridgeFailure);

    Http2Frame settingsOnStream = http2SettingsAck();
    settingsOnStream.streamId = 1;
    Http2Frame oddSettings = http2SettingsFrame({{1, 1}});
    oddSettings.payload.pop_back();
    Http2Frame ackWithPayload = http2SettingsFrame({{1, 1}});
    ackWithPayload.flags = http2_flags::Ack;
    Http2Frame shortPing = http2Ping(kOpaque, false);
    shortPing.payload.pop_back();
    Http2Frame shortGoAway = http2GoAway(1, 0);
    shortGoAway.payload.resize(7);
    Http2Frame badPadding = http2Data(1, Bytes{5, 1, 2}, false);
    badPadding.flags |= http2_flags::Padded;
    struct Case {
        const char* what;
        std::function<void()> parse;
    };
    const std::vector<Case> cases = {
        {"SETTINGS on a stream", [&] { parseHttp2Settings(settingsOnStream); }},
        {"SETTINGS of 5 bytes", [&] { parseHttp2Settings(oddSettings); }},
        {"SETTINGS ack with payload", [&] { parseHttp2Settings(ackWithPayload); }},
        {"WINDOW_UPDATE of zero", [&] { parseHttp2WindowUpdate(http2WindowUpdate(0, 0)); }},
        {"PING of 7 bytes", [&] { parseHttp2Ping(shortPing); }},
        {"GOAWAY of 7 bytes", [&] { parseHttp2GoAway(shortGoAway); }},
        {"RST_STREAM on the connection", [&] { parseHttp2RstStream(http2RstStream(0, 1)); }},
        {"padding longer than the frame", [&] { http2DataBytes(badPadding); }},
        {"DATA on the connection", [&] { http2DataBytes(http2Data(0, Bytes{1}, false)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.parse(), bridge::BridgeFailure);
    }
    Http2Frame padded = http2Data(1, Bytes{2, 'h', 'i', 0, 0}, false);
    padded.flags |= http2_flags::Padded;
    const auto data = http2DataBytes(padded);
    EXPECT_EQ(std::string(data.begin(), data.end()), "hi");
}

// Everything the child writes on one of its streams until it closes it, within a limit.
std::string readUntilClosed(int fd, std::chrono::milliseconds limit, const char* what)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd descriptor{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
            ADD_FAILURE() << "timed out after " << limit.count() << " ms waiting for the HTTP/2 peer's " << what;
            return text;
        }
        char buffer[4096];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

std::string hex(const Bytes& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xf]);
    }
    return text;
}

TEST(Http2Frame, OpensRemoteXpcWithAnIndependentHttp2StackAndReadsItsAnswer)
{
    const RsdHandshake phone{"00008110-000A", "iPhone14,2", "17.4",
                             {{"com.apple.coredevice.appservice", 53001}, {"com.apple.mobile.lockdown.remote.trusted", 53002}}};
    const Bytes reply = encodeXpcMessage({xpc_flags::AlwaysSet | xpc_flags::DataPresent, 0, rsdHandshakeMessage(phone)});

    Bytes ours = remoteXpcClientOpening();
    appendHttp2Frame(ours, http2Ping(kOpaque, false));

    platform::process::LaunchOptions options;
    options.program = "/usr/bin/python3";
    options.arguments = {TAVRIN_H2_PEER_SCRIPT, hex(reply)};
    options.input = platform::process::Stream::Pipe;
    options.output = platform::process::Stream::Pipe;
    options.error = platform::process::Stream::Pipe;
    auto child = platform::process::spawn(options);
    ASSERT_EQ(child->write(ours.data(), ours.size()), static_cast<long>(ours.size()));
    child->closeInput();
    const std::string answer = readUntilClosed(child->outputHandle(), std::chrono::seconds(20), "answer");
    const std::string seenText = readUntilClosed(child->errorHandle(), std::chrono::seconds(20), "report");
    const auto ended = tavrin::test::endChild(child.get());
    (void)ended;

    // What the independent stack made of our opening.
    const nlohmann::json seen = nlohmann::json::parse(seenText, nullptr, false);
    ASSERT_TRUE(seen.is_array()) << seenText;
    std::vector<std::string> kinds;
    for (const auto& event : seen)
        kinds.push_back(event["event"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"RemoteSettingsChanged", "WindowUpdated", "RequestReceived",
                                               "DataReceived", "DataReceived", "RequestReceived", "DataReceived",
                                               "PingReceived"}))
        << seenText;
    if (kinds.size() == 8) {
        EXPECT_EQ(seen[0]["settings"]["3"], 100);
        EXPECT_EQ(seen[0]["settings"]["4"], 1048576);
        EXPECT_EQ(seen[1]["delta"], 983041);
        EXPECT_EQ(seen[1]["stream"], 0);
        EXPECT_EQ(seen[6]["stream"], 3);
        EXPECT_EQ(seen[7]["ping"], hex(Bytes(kOpaque.begin(), kOpaque.end())));
        // The first message of the root channel is an empty dictionary our codec reads back.
        const std::string first = seen[3]["data"];
        Bytes firstBytes;
        for (std::size_t i = 0; i + 1 < first.size(); i += 2)
            firstBytes.push_back(static_cast<std::uint8_t>(std::stoi(first.substr(i, 2), nullptr, 16)));
        XpcMessageReader messages;
        messages.feed(firstBytes);
        const auto message = messages.next();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->body, XpcObject(XpcDictionary{}));
    }

    // Its answer, frame by frame.
    const Bytes answerBytes(answer.begin(), answer.end());
    const std::vector<Http2Frame> frames = readAll(answerBytes, 5);
    std::vector<Http2FrameType> types;
    bool settingsAcked = false;
    bool pingAnswered = false;
    std::optional<RsdHandshake> handshake;
    XpcMessageReader root;
    for (const Http2Frame& frame : frames) {
        types.push_back(frame.type);
        switch (frame.type) {
        case Http2FrameType::Settings:
            parseHttp2Settings(frame);
            settingsAcked = settingsAcked || (frame.flags & http2_flags::Ack) != 0;
            break;
        case Http2FrameType::Ping:
            if ((frame.flags & http2_flags::Ack) != 0)
                pingAnswered = parseHttp2Ping(frame) == Bytes(kOpaque.begin(), kOpaque.end());
            break;
        case Http2FrameType::WindowUpdate:
            EXPECT_EQ(parseHttp2WindowUpdate(frame), 4096u);
            break;
        case Http2FrameType::Data:
            root.feed(http2DataBytes(frame));
            if (auto message = root.next())
                handshake = parseRsdHandshake(*message->body);
            break;
        case Http2FrameType::RstStream:
            EXPECT_EQ(frame.streamId, kReplyChannel);
            EXPECT_EQ(parseHttp2RstStream(frame), 8u);
            break;
        case Http2FrameType::GoAway:
            EXPECT_EQ(parseHttp2GoAway(frame).lastStreamId, 3u);
            break;
        default:
            break;
        }
    }
    EXPECT_TRUE(settingsAcked);
    EXPECT_TRUE(pingAnswered);
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->udid, phone.udid);
    EXPECT_EQ(handshake->productVersion, "17.4");
    EXPECT_EQ(handshake->services, phone.services);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), Http2FrameType::GoAway);
}

} // namespace
