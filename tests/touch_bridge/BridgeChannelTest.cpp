// The channel over a scripted standard input: frames in order, the framing and queue limits,
// the end of input and a failing read, and closing while the reader thread blocks.
#include "LoopRunner.h"

#include "BridgeErrors.h"
#include "async/Race.h"
#include "channel/BridgeChannel.h"
#include "protocol/BridgeFrameCodec.h"
#include "sim/control_peer/CapturedBridgeOutput.h"
#include "sim/control_peer/ScriptedBridgeInput.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string header(std::uint32_t length)
{
    std::string bytes(4, '\0');
    for (int index = 0; index < 4; ++index)
        bytes[static_cast<std::size_t>(index)] = static_cast<char>((length >> (8 * index)) & 0xFF);
    return bytes;
}

std::string rawFrame(const std::string& body)
{
    return header(static_cast<std::uint32_t>(body.size())) + body;
}

// A JSON object body of exactly `size` bytes.
std::string paddedBody(std::size_t size)
{
    const std::string prefix = R"({"kind":"touch_batch","pad":")";
    return prefix + std::string(size - prefix.size() - 2, 'x') + "\"}";
}

struct ChannelRun {
    std::vector<json> frames;
    std::exception_ptr failure;
};

// Reads every frame the channel hands out until the input ends or fails.
ChannelRun readAll(const std::string& input, const bridge::BridgeLimits& limits = {})
{
    asio::io_context loop;
    auto scripted = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    scripted->feed(input);
    scripted->finish();
    tavrin::sim::CapturedBridgeOutput output;
    ChannelRun run;
    const auto outcome = tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> {
        bridge::BridgeChannel channel(co_await asio::this_coro::executor, scripted, output, limits);
        for (;;) {
            auto frame = co_await channel.read_message();
            if (!frame)
                break;
            run.frames.push_back(std::move(*frame));
        }
    }());
    run.failure = outcome.failure;
    return run;
}

std::string failureCode(const std::exception_ptr& failure)
{
    return failure ? bridge::bridge_error_code(failure) + ": " + bridge::failureText(failure) : std::string("none");
}

TEST(BridgeChannel, HandsOutFramesInArrivalOrder)
{
    std::string input;
    for (int seq = 1; seq <= 3; ++seq)
        input += bridge::encodeFrame({{"kind", "touch_batch"}, {"seq", seq}});
    const ChannelRun run = readAll(input + header(40) + "{\"partial");
    EXPECT_EQ(failureCode(run.failure), "none") << "a partial frame at the end is dropped without an error";
    ASSERT_EQ(run.frames.size(), 3u);
    for (int seq = 1; seq <= 3; ++seq)
        EXPECT_EQ(run.frames[static_cast<std::size_t>(seq - 1)].at("seq"), seq);
}

TEST(BridgeChannel, BadInputEndsReadingWithItsCode)
{
    const std::string good = bridge::encodeFrame({{"kind", "touch_batch"}});
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const std::string badLength = "bad_frame: Invalid input frame length.";
    const std::string badJson = "bad_frame: Invalid input JSON frame.";
    const std::string overflow = "bridge_input_overflow: Input backlog exceeded its limit.";
    std::string frames1025;
    for (int index = 0; index < 1025; ++index)
        frames1025 += good;
    const std::vector<Case> cases = {
        {"length 0", good + header(0), badLength},
        {"length 4194305", header(4194305), badLength},
        {"array body", rawFrame("[]"), badJson},
        {"number body", rawFrame("1"), badJson},
        {"broken JSON", rawFrame("{\"a\":"), badJson},
        {"broken UTF-8", rawFrame("{\"a\":\"\xFF\"}"), badJson},
        {"the 1025th queued frame", frames1025, overflow},
        {"8 MiB and one byte queued", rawFrame(paddedBody(4194304)) + rawFrame(paddedBody(4194303)) + rawFrame("{}"),
         overflow},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Nobody takes frames here, so the queue fills as it does before a session is ready.
        asio::io_context loop;
        auto scripted = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
        scripted->feed(test.input);
        scripted->finish();
        tavrin::sim::CapturedBridgeOutput output;
        const auto outcome = tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> {
            bridge::BridgeChannel channel(co_await asio::this_coro::executor, scripted, output);
            co_await channel.wait_for_disconnect();
        }());
        EXPECT_EQ(failureCode(outcome.failure), test.expected);
        EXPECT_EQ(bridge::failureTypeName(outcome.failure), "BridgePrerequisiteError");
    }
}

TEST(BridgeChannel, LargestFramesAreAcceptedUpToTheQueueBound)
{
    const ChannelRun run = readAll(rawFrame(paddedBody(4194304)) + rawFrame(paddedBody(4194304)));
    EXPECT_EQ(failureCode(run.failure), "none");
    ASSERT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(run.frames[0].at("pad").get<std::string>().size(), 4194304u - 31u);
}

TEST(BridgeChannel, QueuedFramesAreAbandonedWhenTheInputFails)
{
    asio::io_context loop;
    auto scripted = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    scripted->feed(bridge::encodeFrame({{"kind", "touch_batch"}}));
    scripted->fail(EIO);
    tavrin::sim::CapturedBridgeOutput output;
    std::size_t handedOut = 0;
    const auto outcome = tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> {
        bridge::BridgeChannel channel(co_await asio::this_coro::executor, scripted, output);
        bool ended = false;
        try {
            co_await channel.wait_for_disconnect();
        } catch (const std::system_error&) {
            ended = true;
        }
        EXPECT_TRUE(ended) << "the read failure did not end the input";
        EXPECT_EQ(channel.queuedFrames(), 1u);
        while (co_await channel.read_message())
            ++handedOut;
    }());
    EXPECT_EQ(handedOut, 0u);
    EXPECT_EQ(failureCode(outcome.failure), "oserror: read standard input: Input/output error");
}

TEST(BridgeChannel, ClosingWhileTheReaderBlocksEndsWithoutWaitingForInput)
{
    asio::io_context loop;
    auto scripted = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    tavrin::sim::CapturedBridgeOutput output;
    const auto outcome = tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        {
            bridge::BridgeChannel channel(executor, scripted, output);
            auto reading = bridge::with_timeout(channel.wait_for_disconnect(), 5s);
            asio::steady_timer settle(executor, 1ms);
            asio::co_spawn(executor, std::move(reading), [](std::exception_ptr) {});
            co_await settle.async_wait(asio::use_awaitable);
            EXPECT_TRUE(scripted->waitForBlockedReader(2s)) << "the reader thread never started its read";
            channel.close();
            co_await channel.wait_for_disconnect();
            EXPECT_TRUE(channel.disconnected());
        }
        // The blocked thread outlives the channel; input arriving later goes nowhere.
        scripted->feed(bridge::encodeFrame({{"kind", "late"}}));
        scripted->finish();
    }());
    tavrin::test::expectNoFailure(outcome);
}

TEST(BridgeChannel, EventsAreWholeLinesInTheOrderTheLockWasTaken)
{
    asio::io_context loop;
    auto scripted = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    tavrin::sim::CapturedBridgeOutput output;
    const auto outcome = tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> {
        bridge::BridgeChannel channel(co_await asio::this_coro::executor, scripted, output);
        nlohmann::ordered_json ready;
        ready["event"] = "ready";
        ready["protocol"] = 2;
        ready["udid"] = nullptr;
        co_await channel.emit(ready);
        nlohmann::ordered_json status;
        status["event"] = "status";
        status["code"] = "connecting_device";
        status["message"] = "正在建立USB设备会话";
        co_await channel.emit(status);
    }());
    tavrin::test::expectNoFailure(outcome);
    EXPECT_EQ(output.lines(), (std::vector<std::string>{
                                  "{\"event\":\"ready\",\"protocol\":2,\"udid\":null}\n",
                                  "{\"event\":\"status\",\"code\":\"connecting_device\",\"message\":\"正在建立USB设备会话\"}\n",
                              }));
}

} // namespace
