// The session driver with a scripted session: how each ending is reported, that clean-up always
// runs, and the input channel's failures as the GUI sees them. Also the entry's session mode:
// an interrupt ends it after clean-up with exit code 0.
#include "LoopRunner.h"

#include "BridgeEntry.h"
#include "BridgeErrors.h"
#include "SessionDriver.h"
#include "protocol/BridgeFrameCodec.h"
#include "sim/control_peer/CapturedBridgeOutput.h"
#include "sim/control_peer/ScriptedBridgeInput.h"

#include <asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

struct SessionRecord {
    bool cleanedUp = false;
    bool connectEnded = false;
    std::optional<std::string> airplayPeer;
    bridge::SessionParameters parameters;
    std::size_t framesRead = 0;
};

using ConnectBody = std::function<asio::awaitable<void>(bridge::BridgeChannel&, SessionRecord&)>;

class ScriptedSession final : public bridge::BridgeSession {
public:
    ScriptedSession(bridge::BridgeChannel& channel, SessionRecord& record, ConnectBody body,
                    std::function<std::optional<nlohmann::ordered_json>()> checkpoint)
        : channel_(channel), record_(record), body_(std::move(body)), checkpoint_(std::move(checkpoint))
    {
    }
    void setAirplayPeer(const std::optional<std::string>& peer) override { record_.airplayPeer = peer; }
    asio::awaitable<void> connect() override
    {
        struct Ended {
            bool& flag;
            ~Ended() { flag = true; }
        } ended{record_.connectEnded};
        co_await body_(channel_, record_);
    }
    asio::awaitable<void> cleanup() override
    {
        // Clean-up still waits on the loop after the session's cancellation.
        asio::steady_timer step(co_await asio::this_coro::executor, 1ms);
        co_await step.async_wait(asio::use_awaitable);
        record_.cleanedUp = true;
    }
    std::optional<nlohmann::ordered_json> exitCheckpoint() override { return checkpoint_ ? checkpoint_() : std::nullopt; }

private:
    bridge::BridgeChannel& channel_;
    SessionRecord& record_;
    ConnectBody body_;
    std::function<std::optional<nlohmann::ordered_json>()> checkpoint_;
};

asio::awaitable<void> waitForever(bridge::BridgeChannel&, SessionRecord&)
{
    asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await never.async_wait(asio::use_awaitable);
}

asio::awaitable<void> emitStatus(bridge::BridgeChannel& channel, std::string_view code)
{
    nlohmann::ordered_json status;
    status["event"] = "status";
    status["code"] = code;
    co_await channel.emit(status);
}

struct DriverRun {
    SessionRecord record;
    Names events;
    std::vector<nlohmann::json> lines;
    std::exception_ptr failure;
};

DriverRun drive(const std::string& input, bool closeInput, ConnectBody body,
                std::function<std::optional<nlohmann::ordered_json>()> checkpoint = {})
{
    DriverRun run;
    asio::io_context loop;
    auto scripted = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    scripted->feed(input);
    if (closeInput)
        scripted->finish();
    tavrin::sim::CapturedBridgeOutput output;
    bridge::SessionParameters parameters{60, std::string("00008101-001A2B3C4D5E"), bridge::Transport::Wireless,
                                         std::nullopt, std::string("192.168.1.20")};
    const auto outcome = tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> {
        bridge::BridgeChannel channel(co_await asio::this_coro::executor, scripted, output);
        co_await bridge::main_async(parameters, channel,
                                    [&](const bridge::SessionParameters& made, bridge::BridgeChannel& used) {
                                        run.record.parameters = made;
                                        return std::make_unique<ScriptedSession>(used, run.record, body, checkpoint);
                                    });
    }());
    scripted->finish();
    run.failure = outcome.failure;
    run.events = output.eventNames();
    run.lines = output.events();
    return run;
}

ConnectBody failWith(std::exception_ptr failure)
{
    return [failure](bridge::BridgeChannel& channel, SessionRecord&) -> asio::awaitable<void> {
        co_await emitStatus(channel, "connecting_device");
        std::rethrow_exception(failure);
    };
}

nlohmann::ordered_json checkpointState()
{
    nlohmann::ordered_json state;
    state["version"] = 1;
    return state;
}

TEST(SessionDriver, FailureGivesErrorTerminatedThenTheCheckpoint)
{
    const auto cause = std::make_exception_ptr(
        bridge::DeviceFailure(bridge::DeviceFailureKind::DeviceNotFound, "no 00008101-001a2b3c4d5e on usbmuxd"));
    const DriverRun run = drive("", false,
                                failWith(std::make_exception_ptr(bridge::DeviceFailure(
                                    bridge::DeviceFailureKind::DeviceNotFound, "phone gone", cause))),
                                checkpointState);
    EXPECT_EQ(run.failure, nullptr);
    EXPECT_EQ(run.events, (Names{"status:connecting_device", "error", "status:terminated", "capture_mux_checkpoint"}));
    const nlohmann::json& error = run.lines.at(1);
    EXPECT_EQ(error.at("code"), "apple_device_not_found");
    EXPECT_EQ(error.at("message"), "phone gone");
    EXPECT_EQ(error.at("error_type"), "DeviceNotFoundError");
    EXPECT_EQ(error.at("cause_detail"), "no <device> on usbmuxd");
    EXPECT_EQ(run.lines.at(2).size(), 2u) << "terminated carries no message";
    EXPECT_EQ(run.lines.at(3).at("state").at("version"), 1);
    EXPECT_TRUE(run.record.cleanedUp);
    EXPECT_EQ(run.record.airplayPeer, "192.168.1.20");
    EXPECT_EQ(run.record.parameters.rateHz, 60);
    EXPECT_EQ(run.record.parameters.transport, bridge::Transport::Wireless);
}

TEST(SessionDriver, UserActionIsReportedWithoutTerminated)
{
    const DriverRun run = drive("", false,
                                failWith(std::make_exception_ptr(bridge::BridgeUserActionRequired(
                                    "developer_mode_revealed", "请在 iPhone 上打开开发者模式"))));
    EXPECT_EQ(run.events, (Names{"status:connecting_device", "user_action_required"}));
    EXPECT_EQ(run.lines.at(1).at("code"), "developer_mode_revealed");
    EXPECT_TRUE(run.record.cleanedUp);
}

TEST(SessionDriver, InputClosedBeforeOrDuringConnectEndsQuietly)
{
    const DriverRun before = drive("", true, waitForever);
    EXPECT_EQ(before.failure, nullptr);
    EXPECT_EQ(before.events, Names{});
    EXPECT_TRUE(before.record.connectEnded) << "the connect task was left running";
    EXPECT_TRUE(before.record.cleanedUp);

    // Closed mid-frame while the session connects: the partial frame is dropped, no error.
    const DriverRun during = drive(bridge::encodeFrame({{"kind", "touch_batch"}}).substr(0, 6), true,
                                   [](bridge::BridgeChannel& channel, SessionRecord& record) -> asio::awaitable<void> {
                                       co_await emitStatus(channel, "connecting_device");
                                       co_await waitForever(channel, record);
                                   });
    EXPECT_EQ(during.events, Names{"status:connecting_device"});
    EXPECT_TRUE(during.record.cleanedUp);
}

TEST(SessionDriver, BadInputEndsTheSessionWithItsCode)
{
    const std::string oneFrame = bridge::encodeFrame({{"kind", "touch_batch"}});
    std::string frames1025;
    for (int index = 0; index < 1025; ++index)
        frames1025 += oneFrame;
    const auto sized = [](std::uint32_t length, std::string body) {
        std::string bytes(4, '\0');
        for (int index = 0; index < 4; ++index)
            bytes[static_cast<std::size_t>(index)] = static_cast<char>((length >> (8 * index)) & 0xFF);
        return bytes + body;
    };
    const std::string big = "{\"p\":\"" + std::string(4194304 - 8, 'x') + "\"}";
    const std::string bigButOne = "{\"p\":\"" + std::string(4194303 - 8, 'x') + "\"}";
    struct Case {
        const char* name;
        std::string input;
        const char* code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"length 0", sized(0, ""), "bad_frame", "Invalid input frame length."},
        {"length beyond 4 MiB", sized(4194305, ""), "bad_frame", "Invalid input frame length."},
        {"bad UTF-8", sized(9, "{\"a\":\"\xC3\x28\"}"), "bad_frame", "Invalid input JSON frame."},
        {"bad JSON", sized(2, "{,"), "bad_frame", "Invalid input JSON frame."},
        {"not an object", sized(2, "[]"), "bad_frame", "Invalid input JSON frame."},
        {"1025th frame", frames1025, "bridge_input_overflow", "Input backlog exceeded its limit."},
        {"8 MiB + 1 queued", sized(4194304, big) + sized(4194303, bigButOne) + sized(2, "{}"),
         "bridge_input_overflow", "Input backlog exceeded its limit."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const DriverRun run = drive(test.input, false, waitForever);
        ASSERT_EQ(run.events, (Names{"error", "status:terminated"}));
        EXPECT_EQ(run.lines[0].at("code"), test.code);
        EXPECT_EQ(run.lines[0].at("message"), test.message);
        EXPECT_EQ(run.lines[0].at("error_type"), "BridgePrerequisiteError");
        EXPECT_TRUE(run.record.cleanedUp);
    }
}

TEST(SessionDriver, LargestFrameIsServedAndANormalEndWritesNothing)
{
    const std::string big = "{\"p\":\"" + std::string(4194304 - 8, 'x') + "\"}";
    ASSERT_EQ(big.size(), 4194304u);
    std::string input(4, '\0');
    input[2] = 0x40;
    const DriverRun run = drive(input + big, false,
                                [](bridge::BridgeChannel& channel, SessionRecord& record) -> asio::awaitable<void> {
                                    const auto frame = co_await channel.read_message();
                                    if (frame && frame->at("p").get<std::string>().size() == 4194304 - 8)
                                        ++record.framesRead;
                                });
    EXPECT_EQ(run.record.framesRead, 1u);
    EXPECT_EQ(run.events, Names{});
    EXPECT_TRUE(run.record.cleanedUp);
}

TEST(SessionDriver, AFailedCheckpointExportIsIgnored)
{
    const DriverRun run = drive("", false, failWith(std::make_exception_ptr(bridge::TimeoutError())),
                                []() -> std::optional<nlohmann::ordered_json> { throw std::runtime_error("busy"); });
    EXPECT_EQ(run.failure, nullptr);
    EXPECT_EQ(run.events, (Names{"status:connecting_device", "error", "status:terminated"}));
    EXPECT_EQ(run.lines[1].at("code"), "timeouterror");
}

// The entry's session mode with a session that is interrupted (Ctrl+C) while it connects.
class InterruptedModes final : public bridge::BridgeModes {
public:
    explicit InterruptedModes(SessionRecord& record) : record_(record) {}
    std::unique_ptr<bridge::BridgeSession> makeSession(const bridge::SessionParameters&,
                                                       bridge::BridgeChannel& channel) override
    {
        return std::make_unique<ScriptedSession>(
            channel, record_,
            [](bridge::BridgeChannel& used, SessionRecord& record) -> asio::awaitable<void> {
                co_await emitStatus(used, "connecting_device");
                std::raise(SIGINT);
                co_await waitForever(used, record);
            },
            nullptr);
    }

private:
    SessionRecord& record_;
};

TEST(BridgeEntry, InterruptEndsTheSessionAfterCleanupWithExitZero)
{
    SessionRecord record;
    InterruptedModes modes(record);
    auto input = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    tavrin::sim::CapturedBridgeOutput output;
    tavrin::sim::CapturedBridgeOutput error;
    EXPECT_EQ(bridge::run_bridge({"--udid", "abc"}, modes, {input, &output, &error}), 0);
    input->finish();
    EXPECT_EQ(output.eventNames(), Names{"status:connecting_device"});
    std::string log;
    for (const std::string& line : error.lines())
        log += line;
    EXPECT_TRUE(record.cleanedUp) << log;
    EXPECT_TRUE(record.connectEnded);
}

TEST(BridgeEntry, SessionModeExitsZeroWhenTheEventReaderIsGone)
{
    bridge::BridgeModes modes;
    auto input = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    tavrin::sim::CapturedBridgeOutput output;
    tavrin::sim::CapturedBridgeOutput error;
    output.closeReader();
    EXPECT_EQ(bridge::run_bridge({}, modes, {input, &output, &error}), 0);
    input->finish();
    const auto log = error.lines();
    ASSERT_FALSE(log.empty());
    // "2026-12-27 10:00:00,123 ERROR text"
    EXPECT_EQ(log.front().substr(4, 1), "-");
    EXPECT_EQ(log.front().substr(19, 1), ",");
    EXPECT_EQ(log.front().substr(24, 6), "ERROR ");
}

} // namespace
