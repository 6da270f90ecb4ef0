// The input loop against the recording HID double and the scripted pasteboard: order and
// generations of frames, the PING fence of each generation, text requests and their answers,
// refused requests, and the two ways a failed frame goes (inline repair on USB, recovery).
#include "BridgeErrors.h"
#include "async/AsyncEvent.h"
#include "async/AsyncLock.h"
#include "channel/BridgeChannel.h"
#include "input/HidInput.h"
#include "pasteboard/DevicePasteboard.h"
#include "pasteboard/TextPaste.h"
#include "protocol/BridgeFrameCodec.h"
#include "protocol/BridgeInputFrames.h"
#include "serve/InputLoop.h"

#include "LoopRunner.h"
#include "sim/control_peer/CapturedBridgeOutput.h"
#include "sim/control_peer/ScriptedBridgeInput.h"
#include "sim/hid/RecordingHid.h"
#include "sim/pasteboard/ScriptedPasteboard.h"
#include "support/ManualClock.h"
#include "support/LoopSleep.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using json = nlohmann::json;
using tavrin::sim::HidCall;

using tavrin::test::sleepFor;

// The session around the loop: generations and recovery live in the pasteboard host (the paste
// reads them there), the HID connection in the HID host; the fence, repairs and the watchdog are
// recorded.
class LoopHost final : public bridge::InputLoopHost {
public:
    LoopHost(tavrin::sim::ScriptedPasteboardHost& board, tavrin::sim::RecordingHidHost& hid) : board_(board), hid_(hid) {}

    std::int64_t generation() const override { return static_cast<std::int64_t>(board_.generation); }
    bool recovering() const override { return board_.recoveringNow; }
    asio::awaitable<void> waitUntilReady() override { co_await board_.ready.wait(); }
    bool transportUsb() const override { return usb; }
    std::optional<std::string> authMode() const override { return mode; }
    bool transportFailed() const override { return failed; }
    std::shared_ptr<bridge::UniversalHidService> hid() override { return hid_.universalHid(); }
    asio::awaitable<void> pingHid() override
    {
        calls.push_back("ping");
        co_return;
    }
    bool inputVerified() const override { return verified; }
    void setInputVerified() override { verified = true; }
    asio::awaitable<bool> repairHid(std::exception_ptr failure, std::shared_ptr<bridge::UniversalHidService>) override
    {
        calls.push_back("repair:" + bridge::failureText(failure));
        if (!repairs)
            co_return false;
        ++board_.generation;
        verified = false;
        co_return true;
    }
    asio::awaitable<void> markRecovering(std::exception_ptr failure) override
    {
        calls.push_back("recovering:" + bridge::failureText(failure));
        failed = true;
        co_return;
    }
    asio::awaitable<void> healthWatchdog(std::function<void()> cancelInput) override
    {
        calls.push_back("watchdog");
        for (;;) {
            co_await sleepFor(std::chrono::milliseconds(5));
            if (watchdogEndsInput) {
                failed = true;
                cancelInput();
                co_return;
            }
        }
    }
    asio::awaitable<void> emit(const nlohmann::ordered_json& event) override
    {
        events.push_back(event);
        co_return;
    }

    bool usb = true;
    std::optional<std::string> mode = std::string("mediastream");
    bool failed = false;
    bool verified = false;
    bool repairs = true;
    bool watchdogEndsInput = false;
    std::vector<std::string> calls;
    std::vector<nlohmann::ordered_json> events;

    // "status:code", "warning:code" and "clipboard_result:<id>:<code or ok>[:<text>]".
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& event : events) {
            const std::string kind = event["event"];
            if (kind == "clipboard_result") {
                std::string name = kind + ":" + event["requestId"].get<std::string>() + ":" +
                                   (event["success"].get<bool>() ? std::string("ok") : event["code"].get<std::string>());
                if (event.contains("text"))
                    name += ":" + event["text"].get<std::string>();
                out.push_back(name);
            } else {
                out.push_back(kind + ":" + event["code"].get<std::string>());
            }
        }
        return out;
    }
    std::vector<nlohmann::ordered_json> withCode(const std::string& code) const
    {
        std::vector<nlohmann::ordered_json> out;
        for (const auto& event : events)
            if (event.contains("code") && event["code"] == code)
                out.push_back(event);
        return out;
    }

private:
    tavrin::sim::ScriptedPasteboardHost& board_;
    tavrin::sim::RecordingHidHost& hid_;
};

struct LoopBed {
    explicit LoopBed(double scale = 0.01, double pasteboardScale = 0.01)
        : pasteboardLimits(bridge::PasteboardLimits{}.scaled(pasteboardScale)),
          limits(bridge::BridgeLimits{}.scaled(scale))
    {
        board.board.writeDelay = std::chrono::milliseconds(0);
    }

    asio::io_context loop;
    bridge::PasteboardLimits pasteboardLimits;
    bridge::BridgeLimits limits;
    std::shared_ptr<tavrin::sim::ScriptedBridgeInput> stdinput = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    tavrin::sim::CapturedBridgeOutput stdoutput;
    tavrin::sim::ScriptedPasteboardHost board{loop.get_executor()};
    tavrin::sim::RecordingHidHost hid;
    LoopHost host{board, hid};
    tavrin::test::ManualClock clock;
    bridge::AsyncLock keyboardLock{loop.get_executor()};
    bridge::AsyncLock recoveryLock{loop.get_executor()};
    bridge::AsyncLock lifecycleLock{loop.get_executor()};
    bridge::AsyncLock operationLock{loop.get_executor()};
    bridge::AsyncLock pasteSequenceLock{loop.get_executor()};
    bridge::DevicePasteboard pasteboard{loop.get_executor(), board, pasteboardLimits};
    bridge::HidInput input{hid, {keyboardLock, lifecycleLock, operationLock}, clock};
    bridge::TextPaste paste{board, pasteboard, input, keyboardLock, recoveryLock, pasteboardLimits};

    void feed(const json& frame) { stdinput->feed(bridge::encodeFrame(frame)); }

    // Runs the loop over the fed frames; `during` runs beside it and ends the input when it returns.
    tavrin::test::LoopOutcome run(std::function<asio::awaitable<void>()> during = nullptr)
    {
        if (!during)
            stdinput->finish();
        return tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> {
            bridge::BridgeChannel channel(co_await asio::this_coro::executor, stdinput, stdoutput);
            bridge::InputLoop serve(host, {channel, input, pasteboard, paste, lifecycleLock, pasteSequenceLock}, limits);
            if (during) {
                bridge::AsyncEvent ended(co_await asio::this_coro::executor);
                std::exception_ptr failure;
                asio::co_spawn(co_await asio::this_coro::executor, serve._run_serve(), [&](std::exception_ptr error) {
                    failure = error;
                    ended.set();
                });
                co_await during();
                stdinput->finish();
                co_await ended.wait();
                if (failure)
                    std::rethrow_exception(failure);
            } else {
                co_await serve._run_serve();
            }
        }());
    }

    // Waits (up to 5 s) until the loop wrote an event with this name.
    asio::awaitable<void> until(const std::string& name)
    {
        for (int step = 0; step < 1000; ++step) {
            const auto names = host.names();
            if (std::find(names.begin(), names.end(), name) != names.end())
                co_return;
            co_await sleepFor(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "no event " << name << " within 5 s";
    }

    std::vector<std::vector<std::uint8_t>> keys() const
    {
        std::vector<std::vector<std::uint8_t>> sent;
        for (const HidCall& call : hid.calls)
            if (call.kind == HidCall::Keyboard)
                sent.push_back(call.bytes);
        return sent;
    }
};

json touch(std::uint64_t seq, bridge::TouchAction action, std::optional<std::int64_t> generation = std::nullopt)
{
    bridge::TouchBatchFrame frame;
    frame.seq = seq;
    frame.generation = generation;
    frame.points = {{7, action, 0.25, 0.5}};
    return bridge::toJson(frame);
}

json keyboard(std::uint64_t seq, std::vector<std::uint8_t> usages, bool releaseAll = false)
{
    bridge::KeyboardBatchFrame frame;
    frame.seq = seq;
    frame.usages = std::move(usages);
    frame.releaseAll = releaseAll;
    return bridge::toJson(frame);
}

json request(const std::string& kind, const json& requestId, std::optional<std::string> text = std::string("hello"))
{
    json frame = {{"schema", "tavrin.clipboard.rpc.v1"}, {"kind", kind}, {"seq", 1}, {"requestId", requestId}};
    if (text)
        frame["text"] = *text;
    return frame;
}

TEST(InputLoop, TouchesBecomeReportsAndTheFirstFrameAndEveryKeyReleaseAreFenced)
{
    LoopBed bed;
    bed.feed(touch(1, bridge::TouchAction::Down));
    bed.feed(touch(2, bridge::TouchAction::Move));
    bed.feed(touch(3, bridge::TouchAction::Up));
    bed.feed(keyboard(4, {227, 25}));
    bed.feed(keyboard(5, {}));
    tavrin::test::expectNoFailure(bed.run());

    EXPECT_EQ(bed.hid.hid->reports().size(), 3u) << "down, move and up are one report each";
    EXPECT_EQ(bed.keys(), (std::vector<std::vector<std::uint8_t>>{{227, 25}, {}}));
    const auto verified = bed.host.withCode("input_verified");
    ASSERT_EQ(verified.size(), 2u) << "the first frame and the key release are fenced, nothing else";
    EXPECT_EQ(verified[0]["message"], "kind=touch_batch seq=1 generation=1");
    EXPECT_EQ(verified[1]["message"], "kind=keyboard_batch seq=5 generation=1");
    EXPECT_EQ(std::count(bed.host.calls.begin(), bed.host.calls.end(), "ping"), 2);
    EXPECT_EQ(bed.host.calls.front(), "watchdog") << "the health watchdog runs beside the loop";
}

TEST(InputLoop, StaleGenerationsAreDroppedWithOneNoticePerStaleValue)
{
    LoopBed bed;
    bed.board.generation = 2;
    bed.feed(touch(1, bridge::TouchAction::Down, 1));
    bed.feed(touch(2, bridge::TouchAction::Up, 1));
    bed.feed(touch(3, bridge::TouchAction::Down, 3));
    bed.feed(touch(4, bridge::TouchAction::Down));
    bed.feed(touch(5, bridge::TouchAction::Up, 2));
    tavrin::test::expectNoFailure(bed.run());

    const auto dropped = bed.host.withCode("stale_input_dropped");
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0]["message"], "frame_generation=1 active_generation=2");
    EXPECT_EQ(dropped[1]["message"], "frame_generation=3 active_generation=2");
    EXPECT_EQ(bed.hid.hid->reports().size(), 2u) << "the frame without a generation and the current one apply";
}

// Every refused request is a frame failure, never answered: a write request on USB gets an
// inline repair, a paste request ends the loop.
TEST(InputLoop, RefusedAutomationRequestsFailTheirFrame)
{
    struct Case {
        std::string name;
        std::function<void(LoopBed&)> feed;
        bool repaired;
    };
    const auto sixteenPending = [](LoopBed& bed, const std::string& kind) {
        bed.board.board.writeDelay = std::chrono::seconds(2);
        for (int index = 0; index < 16; ++index)
            bed.feed(request("write_clipboard", "r" + std::to_string(index)));
        bed.feed(request(kind, "r16"));
    };
    const std::vector<Case> cases = {
        {"seventeenth write", [&](LoopBed& bed) { sixteenPending(bed, "write_clipboard"); }, true},
        {"seventeenth paste", [&](LoopBed& bed) { sixteenPending(bed, "paste_text"); }, false},
        {"id of 65 characters", [](LoopBed& bed) { bed.feed(request("write_clipboard", std::string(65, 'a'))); }, true},
        {"id with a dash", [](LoopBed& bed) { bed.feed(request("paste_text", "a-b")); }, false},
        {"id that is a number", [](LoopBed& bed) { bed.feed(request("write_clipboard", 7)); }, true},
        {"repeated pending id",
         [](LoopBed& bed) {
             bed.board.board.writeDelay = std::chrono::seconds(2);
             bed.feed(request("write_clipboard", "same"));
             bed.feed(request("read_clipboard", "same", std::nullopt));
         },
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LoopBed bed;
        test.feed(bed);
        tavrin::test::expectNoFailure(bed.run());
        const auto repairs = std::count(bed.host.calls.begin(), bed.host.calls.end(), "repair:invalid automation request");
        const auto sendFailed = bed.host.withCode("send_failed");
        if (test.repaired) {
            EXPECT_EQ(repairs, 1);
            EXPECT_EQ(bed.host.withCode("direct_hid_recovered").size(), 1u);
            EXPECT_TRUE(sendFailed.empty());
        } else {
            EXPECT_EQ(repairs, 0) << "paste and read requests are not repaired";
            ASSERT_EQ(sendFailed.size(), 1u);
            EXPECT_EQ(sendFailed[0]["message"], "RuntimeError: invalid automation request");
        }
        for (const auto& result : bed.host.withCode("INPUT_CANCELLED"))
            EXPECT_NE(result["requestId"], "r16") << "a refused request is never answered";
    }
}

TEST(InputLoop, AFrameThatDoesNotDecodeIsRepairedOnUsbAndEndsTheLoopOnWireless)
{
    for (const bool usb : {true, false}) {
        SCOPED_TRACE(usb ? "usb" : "wireless");
        LoopBed bed;
        bed.host.usb = usb;
        bed.feed({{"schema", "tavrin.touch.v2"}, {"kind", "swipe"}, {"seq", 1}});
        bed.feed(touch(2, bridge::TouchAction::Down));
        tavrin::test::expectNoFailure(bed.run());
        if (usb) {
            EXPECT_EQ(bed.host.withCode("direct_hid_recovered").size(), 1u);
            EXPECT_EQ(bed.hid.hid->reports().size(), 1u) << "the loop goes on with the next frame";
            EXPECT_EQ(bed.host.withCode("input_verified").at(0)["message"], "kind=touch_batch seq=2 generation=2");
        } else {
            ASSERT_EQ(bed.host.withCode("send_failed").size(), 1u);
            EXPECT_EQ(bed.host.calls.back(), "recovering:unsupported touch message kind");
            EXPECT_TRUE(bed.hid.hid->reports().empty()) << "the loop ended at the failed frame";
        }
    }
}

TEST(InputLoop, AutomationRequestsAreAnsweredOnceWithTheirOutcome)
{
    LoopBed bed;
    bed.board.board.text = std::string("on the phone");
    bed.feed(request("read_clipboard", "read1", std::nullopt));
    bed.feed(request("write_clipboard", "empty", std::string()));
    bed.feed(request("write_clipboard", "big", std::string(65537, 'x')));
    bed.feed(request("paste_text", "paste1"));
    tavrin::test::expectNoFailure(bed.run([&]() -> asio::awaitable<void> {
        co_await bed.until("clipboard_result:paste1:ok");
        co_await bed.until("clipboard_result:big:CLIPBOARD_UNAVAILABLE");
    }));
    const auto names = bed.host.names();
    for (const std::string expected : {"clipboard_result:read1:ok:on the phone", "clipboard_result:empty:ok"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    EXPECT_EQ(bed.keys(), (std::vector<std::vector<std::uint8_t>>{{227}, {227, 25}, {227}, {}}))
        << "the paste typed Command+V and released every key";
    const auto first = *std::find_if(bed.host.events.begin(), bed.host.events.end(),
                                     [](const auto& event) { return event["event"] == "clipboard_result"; });
    EXPECT_EQ(first.dump(), R"({"event":"clipboard_result","requestId":"read1","generation":1,"success":true,"text":"on the phone"})")
        << "field order: event, requestId, generation, success, then text and code";
}

TEST(InputLoop, CancelledReleasedStaleAndLeftoverRequestsGetTheirCodes)
{
    // Real request and pasteboard limits: nothing here may end by a limit.
    LoopBed bed(1.0, 1.0);
    bed.board.board.writeDelay = std::chrono::milliseconds(50);
    // A new ready while the stale write is under way; the write after it stays in flight.
    bed.board.board.onCall = [&](const std::string& call) {
        if (call == "write:stale text") {
            ++bed.board.generation;
            bed.board.board.writeDelay = std::chrono::seconds(1);
        }
    };
    bed.feed(request("write_clipboard", "cancelled"));
    bed.feed({{"schema", "tavrin.clipboard.rpc.v1"}, {"kind", "cancel_clipboard"}, {"seq", 2}, {"requestId", "cancelled"}});
    bed.feed({{"schema", "tavrin.clipboard.rpc.v1"}, {"kind", "cancel_clipboard"}, {"seq", 3}, {"requestId", "nobody"}});
    bed.feed(request("paste_text", "released"));
    bed.feed(keyboard(4, {}, true));
    bed.feed(request("write_clipboard", "stale", std::string("stale text")));
    bed.feed(request("write_clipboard", "leftover"));
    tavrin::test::expectNoFailure(bed.run([&]() -> asio::awaitable<void> {
        co_await bed.until("clipboard_result:stale:DEVICE_NOT_CONNECTED");
    }));
    const auto names = bed.host.names();
    for (const std::string expected :
         {"clipboard_result:cancelled:INPUT_CANCELLED", "clipboard_result:leftover:INPUT_CANCELLED"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    EXPECT_EQ(bed.host.withCode("INPUT_CANCELLED").size(), 3u) << "the unknown id affected nothing";
    EXPECT_EQ(bed.keys().back(), std::vector<std::uint8_t>{}) << "the release-all sent the empty keyboard report";
}

TEST(InputLoop, ARequestPastItsLimitIsUnavailable)
{
    LoopBed bed(0.001); // 30 ms for a request
    bed.board.board.writeDelay = std::chrono::milliseconds(400);
    bed.feed(request("write_clipboard", "slow"));
    tavrin::test::expectNoFailure(
        bed.run([&]() -> asio::awaitable<void> { co_await bed.until("clipboard_result:slow:CLIPBOARD_UNAVAILABLE"); }));
}

TEST(InputLoop, AWatchdogThatEndsTheLoopAfterATransportFailureLetsTheSupervisorTakeOver)
{
    LoopBed bed;
    bed.host.watchdogEndsInput = true;
    const auto outcome = bed.run([&]() -> asio::awaitable<void> {
        for (int step = 0; step < 400 && !bed.host.failed; ++step)
            co_await sleepFor(std::chrono::milliseconds(5));
        EXPECT_TRUE(bed.host.failed) << "the watchdog ended the loop within 2 s";
    });
    tavrin::test::expectNoFailure(outcome);
}

} // namespace
