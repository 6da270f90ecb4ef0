// The phone's pasteboard against a scripted service: echo suppression, writers holding reads
// back, the unresolved second read, the endpoint refresh, the watch's back-off on scaled limits
// and the paste sequence with its releases.
#include "BridgeErrors.h"
#include "async/AsyncLock.h"
#include "async/Race.h"
#include "input/HidInput.h"
#include "pasteboard/DevicePasteboard.h"
#include "pasteboard/TextPaste.h"

#include "LoopRunner.h"
#include "sim/hid/RecordingHid.h"
#include "sim/pasteboard/ScriptedPasteboard.h"
#include "support/ManualClock.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using bridge::remote::XpcArray;
using bridge::remote::XpcDictionary;
using bridge::remote::XpcObject;
using tavrin::sim::HidCall;

// One pasteboard and paste sequence on their own loop, with the scripted phone and a HID double.
struct PasteboardBed {
    explicit PasteboardBed(double scale = 0.01) : limits(bridge::PasteboardLimits{}.scaled(scale)) {}

    asio::io_context loop;
    bridge::PasteboardLimits limits;
    tavrin::sim::ScriptedPasteboardHost host{loop.get_executor()};
    bridge::DevicePasteboard pasteboard{loop.get_executor(), host, limits};
    tavrin::sim::RecordingHidHost hid;
    tavrin::test::ManualClock clock;
    bridge::AsyncLock keyboardLock{loop.get_executor()};
    bridge::AsyncLock recoveryLock{loop.get_executor()};
    bridge::AsyncLock lifecycleLock{loop.get_executor()};
    bridge::AsyncLock operationLock{loop.get_executor()};
    bridge::HidInput input{hid, {keyboardLock, lifecycleLock, operationLock}, clock};
    bridge::TextPaste paste{host, pasteboard, input, keyboardLock, recoveryLock, limits};

    tavrin::test::LoopOutcome run(std::function<asio::awaitable<void>()> task)
    {
        return tavrin::test::runOnLoop(loop, task());
    }
    std::vector<std::string> events() const
    {
        std::vector<std::string> names;
        for (const auto& event : host.events) {
            std::string name = event["event"].get<std::string>();
            if (event.contains("code"))
                name += ":" + event["code"].get<std::string>();
            if (event.contains("text"))
                name += ":" + event["text"].get<std::string>();
            names.push_back(name);
        }
        return names;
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

std::string failureOf(const tavrin::test::LoopOutcome& outcome)
{
    return outcome.failure ? bridge::failureText(outcome.failure) : "<none>";
}

TEST(DevicePasteboard, ReportsTheFirstTextAndChangesButNotItsOwnWrites)
{
    PasteboardBed bed;
    tavrin::test::expectNoFailure(bed.run([&]() -> asio::awaitable<void> {
        co_await bed.pasteboard._publish_device_pasteboard(false); // the empty board is reported once
        co_await bed.pasteboard._publish_device_pasteboard(false);
        co_await bed.pasteboard._write_device_pasteboard("from the GUI");
        co_await bed.pasteboard._publish_device_pasteboard(false); // the echo of the write
        bed.host.board.text = "typed on the phone";
        co_await bed.pasteboard._publish_device_pasteboard(false);
        co_await bed.pasteboard._publish_device_pasteboard(true); // forced: reported unchanged
    }));
    EXPECT_EQ(bed.events(), (std::vector<std::string>{
                                "clipboard_read_started", "clipboard_text:", "clipboard_read_finished",
                                "clipboard_read_started", "clipboard_read_finished",
                                "clipboard_read_started", "clipboard_read_finished",
                                "clipboard_read_started", "clipboard_text:typed on the phone", "clipboard_read_finished",
                                "clipboard_read_started", "clipboard_text:typed on the phone", "clipboard_read_finished"}));
    std::vector<std::int64_t> readIds;
    for (const auto& event : bed.host.events)
        if (event["event"] == "clipboard_read_started")
            readIds.push_back(event["readId"].get<std::int64_t>());
    EXPECT_EQ(readIds, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    // One connection per operation, each closed.
    std::size_t opens = 0;
    std::size_t closes = 0;
    for (const std::string& call : bed.host.board.callNames()) {
        opens += call == "open" ? 1 : 0;
        closes += call == "close" ? 1 : 0;
    }
    EXPECT_EQ(opens, 6u);
    EXPECT_EQ(closes, 6u);
    EXPECT_FALSE(bed.pasteboard.connectionOpen());
}

TEST(DevicePasteboard, AWriterCountedInHoldsReadsBackUntilItIsDone)
{
    PasteboardBed bed;
    bed.host.board.writeDelay = std::chrono::milliseconds(50);
    tavrin::test::expectNoFailure(bed.run([&]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        bool written = false;
        asio::co_spawn(executor, [&]() -> asio::awaitable<void> {
            co_await bed.pasteboard._write_device_pasteboard("new");
            written = true;
        }, asio::detached);
        // The writer is counted in before it waits for anything: the read starts after it.
        const std::optional<std::string> read = co_await bed.pasteboard._read_device_pasteboard();
        EXPECT_TRUE(written);
        EXPECT_EQ(read, "new");
    }));
    EXPECT_EQ(bed.host.board.callNames(),
              (std::vector<std::string>{"open", "write:new", "close", "open", "snapshot:promiseSecondary", "close"}));
}

TEST(DevicePasteboard, AnUnresolvedSnapshotIsReadOnceMoreFullyResolved)
{
    PasteboardBed bed;
    XpcDictionary item;
    item.push_back({"types", XpcArray{XpcObject("public.utf8-plain-text")}});
    XpcDictionary board;
    board.push_back({"items", XpcArray{XpcObject(item)}});
    XpcDictionary pending;
    pending.push_back({"command", "PULL_REPLY"});
    pending.push_back({"pasteboard", board});
    bed.host.board.scriptedSnapshots = {pending, pending};
    const auto unresolved = bed.run([&]() -> asio::awaitable<void> { co_await bed.pasteboard._read_device_pasteboard(); });
    EXPECT_EQ(failureOf(unresolved), "device pasteboard text is unresolved");
    EXPECT_EQ(bed.host.board.callNames(), (std::vector<std::string>{"open", "snapshot:promiseSecondary", "close", "open",
                                                                   "snapshot:allResolved", "close"}));
    bed.host.board.calls.clear();
    bed.host.board.scriptedSnapshots = {pending};
    bed.host.board.text = "resolved";
    std::optional<std::string> read;
    tavrin::test::expectNoFailure(bed.run([&]() -> asio::awaitable<void> { read = co_await bed.pasteboard._read_device_pasteboard(); }));
    EXPECT_EQ(read, "resolved");

    // A service without snapshot reads is asked for its plain text.
    bed.host.board.snapshots = false;
    bed.host.board.calls.clear();
    tavrin::test::expectNoFailure(bed.run([&]() -> asio::awaitable<void> { read = co_await bed.pasteboard._read_device_pasteboard(); }));
    EXPECT_EQ(bed.host.board.callNames(), (std::vector<std::string>{"open", "plain", "close"}));
}

TEST(DevicePasteboard, AFailedOpenRefreshesTheEndpointFromTheServiceList)
{
    PasteboardBed bed;
    auto answer = [](std::string udid, bool advertised) {
        XpcDictionary properties;
        properties.push_back({"UniqueDeviceID", std::move(udid)});
        XpcDictionary services;
        if (advertised) {
            XpcDictionary entry;
            entry.push_back({"Port", XpcObject(std::string("49152"))});
            services.push_back({"com.apple.coredevice.pasteboardservice", entry});
        }
        XpcDictionary message;
        message.push_back({"Properties", properties});
        message.push_back({"Services", services});
        return XpcObject(message);
    };
    bed.host.board.openFailures = 1;
    const auto failed = bed.run([&]() -> asio::awaitable<void> { co_await bed.pasteboard._read_device_pasteboard(); });
    EXPECT_EQ(failureOf(failed), "pasteboard service moved");
    EXPECT_TRUE(bed.pasteboard.refreshRequired());

    struct Case {
        XpcObject answer;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {answer("00008101000a1b2c3d4e5f60", false), "pasteboard service is not advertised"},
        {answer("00008101-FFFF", true), "pasteboard discovery device identity mismatch"},
        {answer("00008101000a1b2c3d4e5f60", true), "<none>"},
    };
    for (const Case& c : cases) {
        bed.host.rsdConnection.handshakeAnswer = c.answer;
        bed.host.board.calls.clear();
        const auto outcome = bed.run([&]() -> asio::awaitable<void> { co_await bed.pasteboard._read_device_pasteboard(); });
        EXPECT_EQ(failureOf(outcome), c.failure);
        EXPECT_EQ(bed.host.board.callNames().front(), "handshake");
    }
    EXPECT_FALSE(bed.pasteboard.refreshRequired());
    ASSERT_TRUE(bed.host.rsdConnection.endpoint.has_value());
    EXPECT_EQ(*bed.host.rsdConnection.endpoint->find("Port"), XpcObject(std::string("49152")));
}

TEST(DevicePasteboard, TheWatchBacksOffOnFailuresAndSaysWhenItRecovered)
{
    PasteboardBed bed; // 0.8 s becomes 8 ms, the 8 s cap 80 ms
    bed.host.board.readFailures = 5;
    bridge::AsyncEvent enough(bed.loop.get_executor());
    int reads = 0;
    bed.host.board.onCall = [&](const std::string& what) {
        if (what.starts_with("snapshot:") && ++reads == 7)
            enough.set();
    };
    tavrin::test::expectNoFailure(bed.run([&]() -> asio::awaitable<void> {
        co_await bridge::race(bed.pasteboard._poll_device_pasteboard(), enough.wait());
    }));
    std::vector<std::chrono::steady_clock::time_point> readTimes;
    for (const auto& call : bed.host.board.calls)
        if (call.what.starts_with("snapshot:"))
            readTimes.push_back(call.at);
    ASSERT_EQ(readTimes.size(), 7u);
    // After 1, 2, 3, 4 and 5 failures in a row: 16, 32, 64, 80 and 80 ms; then 8 ms while it works.
    const std::vector<int> least = {16, 32, 64, 80, 80, 8};
    for (std::size_t i = 0; i < least.size(); ++i)
        EXPECT_GE(readTimes[i + 1] - readTimes[i], std::chrono::milliseconds(least[i])) << "pause " << i;
    const auto events = bed.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "warning:clipboard_poll_failed"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "status:clipboard_poll_recovered"), 1);
    for (const auto& event : bed.host.events) {
        if (event["event"] == "warning") {
            EXPECT_EQ(event.value("message", ""), "ConnectionTerminatedError: pasteboard stream closed");
        }
    }
    EXPECT_EQ(bridge::PasteboardLimits{}.pollPause(3), std::chrono::milliseconds(6400));
    EXPECT_EQ(bridge::PasteboardLimits{}.pollPause(9), std::chrono::seconds(8));

    PasteboardBed without;
    without.host.hasRsd = false;
    tavrin::test::expectNoFailure(without.run([&]() -> asio::awaitable<void> { co_await without.pasteboard._poll_device_pasteboard(); }));
}

TEST(TextPaste, WritesThenTypesCommandVAndReleasesEveryKey)
{
    PasteboardBed bed;
    bed.host.board.writeFailures = 1;
    bed.host.board.writeFailuresAreConnectionFailures = true;
    tavrin::test::expectNoFailure(bed.run([&]() -> asio::awaitable<void> { co_await bed.paste._apply_paste_text("粘贴 text"); }));
    EXPECT_EQ(bed.host.board.text, "粘贴 text") << "a connection failure gets a second write";
    EXPECT_EQ(bed.keys(), (std::vector<std::vector<std::uint8_t>>{{227}, {227, 25}, {227}, {}}));

    PasteboardBed refused;
    refused.host.board.writeFailures = 1;
    const auto outcome = refused.run([&]() -> asio::awaitable<void> { co_await refused.paste._apply_paste_text("x"); });
    EXPECT_EQ(failureOf(outcome), "pasteboard write refused");
    EXPECT_TRUE(refused.keys().empty());
}

TEST(TextPaste, APasteOfAnEndedGenerationStopsAndStillReleasesCommand)
{
    PasteboardBed recovering;
    recovering.host.recoveringNow = true;
    const auto early = recovering.run([&]() -> asio::awaitable<void> { co_await recovering.paste._apply_paste_text("x"); });
    EXPECT_EQ(failureOf(early), "Paste belongs to a previous input generation.");
    EXPECT_TRUE(recovering.host.board.calls.empty());
    EXPECT_TRUE(recovering.hid.calls.empty());

    // A new ready while Command is held.
    PasteboardBed moved;
    moved.hid.hid->delay = std::chrono::milliseconds(1);
    int keyReports = 0;
    const auto outcome = moved.run([&]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        asio::co_spawn(executor, [&]() -> asio::awaitable<void> {
            while (moved.keys().empty()) {
                asio::steady_timer tick(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
                co_await tick.async_wait(asio::use_awaitable);
            }
            moved.host.generation = 2;
        }, asio::detached);
        co_await moved.paste._apply_paste_text("x");
    });
    EXPECT_EQ(failureOf(outcome), "Paste belongs to a previous input generation.");
    keyReports = static_cast<int>(moved.keys().size());
    EXPECT_GE(keyReports, 2);
    EXPECT_EQ(moved.keys().back(), std::vector<std::uint8_t>{});

    // Cancelled while Command is held: the empty state still goes out.
    PasteboardBed cancelled(0.5);
    asio::cancellation_signal cancel;
    bool ended = false;
    asio::co_spawn(cancelled.loop, cancelled.paste._apply_paste_text("x"),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr) { ended = true; }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (cancelled.keys().empty() && std::chrono::steady_clock::now() < deadline)
        cancelled.loop.run_one_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(cancelled.keys().empty()) << "waited for the Command key report";
    cancel.emit(asio::cancellation_type::terminal);
    while (!ended && std::chrono::steady_clock::now() < deadline)
        cancelled.loop.run_one_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ended) << "waited for the cancelled paste to end";
    EXPECT_EQ(cancelled.keys(), (std::vector<std::vector<std::uint8_t>>{{227}, {}}));

    PasteboardBed without;
    without.host.hasRsd = false;
    const auto unavailable = without.run([&]() -> asio::awaitable<void> { co_await without.paste._apply_paste_text("x"); });
    EXPECT_EQ(failureOf(unavailable), "pasteboard service is unavailable");
}

} // namespace
