// Touch, keyboard and button input against a recording HID double: the slot table, the
// 58-byte reports byte for byte, split batches, keep-alive, a slow motion send waited for once,
// and the releases at the end.
#include "BridgeErrors.h"
#include "async/AsyncLock.h"
#include "input/FiveSlotStateMachine.h"
#include "input/HidInput.h"
#include "input/TouchscreenReport.h"
#include "runtime_check/BridgeRuntimeCheck.h"

#include "LoopRunner.h"
#include "sim/hid/RecordingHid.h"
#include "support/ManualClock.h"

#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <functional>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using bridge::ButtonState;
using bridge::ContactState;
using bridge::TouchAction;
using bridge::TouchContact;
using tavrin::sim::HidCall;

using Bytes = std::vector<std::uint8_t>;

// The 58 bytes of a report with the given records and stamp, written out field by field.
Bytes expectedReport(const std::vector<TouchContact>& contacts, std::uint64_t stamp)
{
    Bytes bytes(58, 0);
    bytes[0] = 9;
    bytes[1] = static_cast<std::uint8_t>(contacts.size());
    bytes[2] = 5;
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        const auto& c = contacts[i];
        bytes[3 + 5 * i] = static_cast<std::uint8_t>((c.state == ContactState::Contact ? 192 : 0) + c.slot);
        bytes[4 + 5 * i] = static_cast<std::uint8_t>(c.x & 0xFF);
        bytes[5 + 5 * i] = static_cast<std::uint8_t>((c.x >> 8) & 0xFF);
        bytes[6 + 5 * i] = static_cast<std::uint8_t>(c.y & 0xFF);
        bytes[7 + 5 * i] = static_cast<std::uint8_t>((c.y >> 8) & 0xFF);
        bytes[40 + c.slot] = static_cast<std::uint8_t>(c.slot + 1);
    }
    for (int i = 0; i < 6; ++i)
        bytes[45 + i] = static_cast<std::uint8_t>(stamp >> (8 * i));
    return bytes;
}

bridge::TouchBatchFrame batch(std::vector<bridge::TouchPoint> points)
{
    bridge::TouchBatchFrame frame;
    frame.points = std::move(points);
    return frame;
}

bridge::TouchPoint point(std::uint64_t pointer, TouchAction action, double x, double y)
{
    return {pointer, action, x, y};
}

// One input applier on its own loop, its HID double, locks and manual clock.
struct InputBed {
    explicit InputBed(double scale = 0.1) : limits(bridge::InputLimits{}.scaled(scale)) {}

    asio::io_context loop;
    tavrin::sim::RecordingHidHost host;
    tavrin::test::ManualClock clock;
    bridge::AsyncLock keyboardLock{loop.get_executor()};
    bridge::AsyncLock lifecycleLock{loop.get_executor()};
    bridge::AsyncLock operationLock{loop.get_executor()};
    bridge::InputLimits limits;
    bridge::HidInput input{host, {keyboardLock, lifecycleLock, operationLock}, clock, limits};
    bridge::FiveSlotStateMachine machine;

    std::uint64_t stamp() const { return bridge::reportStamp(clock.monotonicNow()); }

    tavrin::test::LoopOutcome run(std::function<asio::awaitable<void>()> task)
    {
        return tavrin::test::runOnLoop(loop, task());
    }
    // GCC 12 cannot compile braced lists inside a coroutine's co_await: frames are made outside.
    tavrin::test::LoopOutcome applyOne(const bridge::TouchBatchFrame& frame)
    {
        return run([&]() -> asio::awaitable<void> { co_await input._apply_frame(machine, frame); });
    }
    tavrin::test::LoopOutcome keys(std::vector<std::uint8_t> usages, std::optional<std::int64_t> stamp = std::nullopt)
    {
        bridge::KeyboardBatchFrame frame;
        frame.usages = std::move(usages);
        frame.timestampNs = stamp;
        return run([&]() -> asio::awaitable<void> { co_await input._apply_keyboard(frame); });
    }
    void apply(const std::vector<bridge::TouchBatchFrame>& frames)
    {
        tavrin::test::expectNoFailure(run([&]() -> asio::awaitable<void> {
            for (const auto& frame : frames)
                co_await input._apply_frame(machine, frame);
        }));
    }
    std::vector<Bytes> reportBytes() const
    {
        std::vector<Bytes> result;
        for (const HidCall& call : host.hid->reports())
            result.push_back(call.bytes);
        return result;
    }
    std::vector<std::string> eventCodes() const
    {
        std::vector<std::string> codes;
        for (const auto& event : host.events)
            codes.push_back(event["event"].get<std::string>() + ":" + event["code"].get<std::string>());
        return codes;
    }
};

std::string failureMessage(const tavrin::test::LoopOutcome& outcome)
{
    if (!outcome.failure)
        return "<none>";
    return bridge::failureTypeName(outcome.failure) + ": " + bridge::failureText(outcome.failure);
}

TEST(FiveSlotStateMachine, TakesTheLowestFreeSlotAndKeepsHeldOnes)
{
    bridge::FiveSlotStateMachine machine;
    EXPECT_EQ(machine.assign(7), 0);
    EXPECT_EQ(machine.assign(3), 1);
    EXPECT_EQ(machine.assign(7), 0) << "a held pointer keeps its slot";
    EXPECT_EQ(machine.release(7), 0);
    EXPECT_EQ(machine.release(7), std::nullopt);
    EXPECT_EQ(machine.assign(9), 0) << "the lowest free slot comes back first";
    for (std::uint64_t pointer : {20, 21, 22})
        EXPECT_TRUE(machine.assign(pointer).has_value());
    EXPECT_EQ(machine.assign(23), std::nullopt) << "a sixth pointer gets no slot";
    machine.update_position(3, 10, 20);
    machine.update_position(99, 1, 1);
    const auto contacts = machine.contacts({3});
    ASSERT_EQ(contacts.size(), 5u);
    EXPECT_EQ(contacts[1], (TouchContact{1, ContactState::Release, 10, 20}));
    EXPECT_EQ(contacts[0], (TouchContact{0, ContactState::Contact, 0, 0}));
    EXPECT_EQ(machine.clear().size(), 5u);
    EXPECT_EQ(machine.assign(23), 0);
}

TEST(TouchscreenReport, RoundsHalvesToEvenAndRefusesBadContactLists)
{
    const std::vector<std::pair<double, std::int64_t>> units = {
        {0.5, 32768}, {0.25, 16384}, {0.0, 0}, {1.0, 65535}, {0.75, 49151}, {0.1, 6554}};
    for (const auto& [normalized, expected] : units)
        EXPECT_EQ(bridge::reportUnits(normalized), expected) << normalized;

    const std::vector<std::pair<std::vector<TouchContact>, std::string>> refused = {
        {{}, "touch report must contain one to five contacts"},
        {std::vector<TouchContact>(6, TouchContact{}), "touch report must contain one to five contacts"},
        {{{0, ContactState::Contact, 1, 1}, {0, ContactState::Release, 1, 1}},
         "touch report slots must be unique and in range 0..4"},
        {{{5, ContactState::Contact, 1, 1}}, "touch report slots must be unique and in range 0..4"},
        {{{-1, ContactState::Contact, 1, 1}}, "touch report slots must be unique and in range 0..4"},
    };
    for (const auto& [contacts, message] : refused) {
        try {
            bridge::build_touchscreen_frame(contacts, 1);
            ADD_FAILURE() << "accepted " << contacts.size() << " contacts";
        } catch (const bridge::BridgeFailure& failure) {
            EXPECT_EQ(failure.what(), message);
        }
    }
    // Only the low 16 bits of a position and the low 48 bits of a stamp are written.
    const auto report = bridge::build_touchscreen_report(2, ContactState::Contact, 0x1FFFF, 0x10002, 0xABCD'0000'0000'0001);
    EXPECT_EQ(Bytes(report.begin(), report.end()),
              expectedReport({{2, ContactState::Contact, 0xFFFF, 2}}, 0x0000'0000'0000'0001));
}

TEST(HidInput, TouchBatchesGiveTheReportsOfEachCase)
{
    struct Case {
        std::string name;
        std::vector<bridge::TouchBatchFrame> frames;
        std::vector<std::vector<TouchContact>> reports;
        std::set<std::uint64_t> active;
    };
    const auto contact = [](int slot, std::int64_t x, std::int64_t y) { return TouchContact{slot, ContactState::Contact, x, y}; };
    const auto lifted = [](int slot, std::int64_t x, std::int64_t y) { return TouchContact{slot, ContactState::Release, x, y}; };
    std::vector<bridge::TouchPoint> fiveDown;
    std::vector<bridge::TouchPoint> fiveOneUp;
    for (std::uint64_t p = 0; p < 5; ++p) {
        fiveDown.push_back(point(10 + p, TouchAction::Down, 0.1 * static_cast<double>(p), 0.5));
        fiveOneUp.push_back(point(10 + p, p == 2 ? TouchAction::Up : TouchAction::Move, 0.1 * static_cast<double>(p), 0.5));
    }
    const std::vector<Case> cases = {
        {"one down", {batch({point(7, TouchAction::Down, 0.5, 0.25)})}, {{contact(0, 32768, 16384)}}, {7}},
        {"the lift of one of two",
         {batch({point(7, TouchAction::Down, 0.5, 0.5), point(3, TouchAction::Down, 0.25, 0.25)}),
          batch({point(3, TouchAction::Up, 0.25, 0.25)})},
         {{contact(0, 32768, 32768), contact(1, 16384, 16384)}, {contact(0, 32768, 32768), lifted(1, 16384, 16384)}},
         {7}},
        {"a lift and a landing split, the lift first",
         {batch({point(7, TouchAction::Down, 0.5, 0.5)}),
          batch({point(8, TouchAction::Down, 0.25, 0.25), point(7, TouchAction::Up, 0.5, 0.5)})},
         {{contact(0, 32768, 32768)}, {lifted(0, 32768, 32768)}, {contact(0, 16384, 16384)}},
         {8}},
        {"a move without a slot and a sixth landing send nothing",
         {batch({point(1, TouchAction::Move, 0.5, 0.5)}), batch(fiveDown), batch({point(99, TouchAction::Down, 0.5, 0.5)}),
          batch({point(42, TouchAction::Up, 0.5, 0.5)})},
         {{contact(0, 0, 32768), contact(1, 6554, 32768), contact(2, 13107, 32768), contact(3, 19661, 32768),
           contact(4, 26214, 32768)}},
         {10, 11, 12, 13, 14}},
        {"five contacts, one released",
         {batch(fiveDown), batch(fiveOneUp)},
         {{contact(0, 0, 32768), contact(1, 6554, 32768), contact(2, 13107, 32768), contact(3, 19661, 32768),
           contact(4, 26214, 32768)},
          {contact(0, 0, 32768), contact(1, 6554, 32768), lifted(2, 13107, 32768), contact(3, 19661, 32768),
           contact(4, 26214, 32768)}},
         {10, 11, 13, 14}},
        {"a landing of a held pointer moves it",
         {batch({point(7, TouchAction::Down, 0.5, 0.5)}), batch({point(7, TouchAction::Down, 0.25, 0.5)})},
         {{contact(0, 32768, 32768)}, {contact(0, 16384, 32768)}},
         {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputBed bed;
        bed.apply(c.frames);
        std::vector<Bytes> expected;
        for (const auto& contacts : c.reports)
            expected.push_back(expectedReport(contacts, bed.stamp()));
        EXPECT_EQ(bed.reportBytes(), expected);
        for (const HidCall& call : bed.host.hid->reports())
            EXPECT_EQ(call.target, 257u) << "the main touchscreen surface";
        EXPECT_EQ(bed.input.activeTouchIds(), c.active);
        EXPECT_TRUE(bed.host.events.empty());
    }
}

TEST(HidInput, AFailedSendKeepsTheSlotsAndTheStateOfThePhone)
{
    InputBed bed;
    bed.apply({batch({point(7, TouchAction::Down, 0.5, 0.5)})});
    bed.host.hid->failures = 1;
    const auto outcome = bed.applyOne(batch({point(7, TouchAction::Up, 0.5, 0.5)}));
    EXPECT_EQ(failureMessage(outcome), "ConnectionFailedError: HID write failed");
    EXPECT_EQ(bed.machine.slot_for(7), 0) << "the lifted pointer keeps its slot until a send succeeds";
    EXPECT_EQ(bed.input.activeTouchIds(), (std::set<std::uint64_t>{7}));

    bed.host.connected = false;
    const auto missing = bed.applyOne(batch({point(7, TouchAction::Up, 0.5, 0.5)}));
    EXPECT_EQ(failureMessage(missing), "RuntimeError: Universal HID service is unavailable");
}

TEST(HidInput, ASlowMotionSendIsWaitedForOnceAndNeverRepeated)
{
    // Half the real limits: wide margins between the send's pace and each limit on a busy machine.
    InputBed bed(0.5);
    bed.apply({batch({point(7, TouchAction::Down, 0.5, 0.5)})});
    // Longer than the motion limit (175 ms here), shorter than the whole 1.5 s.
    bed.host.hid->delay = std::chrono::milliseconds(500);
    bed.apply({batch({point(7, TouchAction::Move, 0.25, 0.5)})});
    EXPECT_EQ(bed.host.hid->reports().size(), 2u) << "the slow report went out once";
    EXPECT_EQ(bed.eventCodes(), (std::vector<std::string>{"warning:hid_write_slow"}));
    EXPECT_EQ(bed.host.events.at(0)["message"],
              "Waiting for the same in-flight motion write; no duplicate XPC request sent.");
    EXPECT_EQ(bed.input.keepAliveContacts(), (std::vector<TouchContact>{{0, ContactState::Contact, 16384, 32768}}));

    // Past the whole limit the motion report fails with the time-out, still sent once.
    bed.host.hid->delay = std::chrono::seconds(4);
    const auto outcome = bed.applyOne(batch({point(7, TouchAction::Move, 0.75, 0.5)}));
    EXPECT_EQ(bridge::failureTypeName(outcome.failure), "TimeoutError");
    EXPECT_EQ(bed.host.hid->reports().size(), 3u);
    EXPECT_EQ(bed.input.keepAliveContacts(), (std::vector<TouchContact>{}))
        << "the keep-alive contacts are cleared before a send and restored only by its success";

    // A landing is not motion: one limit, no warning.
    bed.host.events.clear();
    const auto landing = bed.applyOne(batch({point(8, TouchAction::Down, 0.75, 0.5)}));
    EXPECT_EQ(bridge::failureTypeName(landing.failure), "TimeoutError");
    EXPECT_TRUE(bed.host.events.empty());
}

TEST(HidInput, HeldContactsAreRestatedOncePerSecondWithoutOtherReports)
{
    InputBed bed(1.0);
    bed.apply({batch({point(7, TouchAction::Down, 0.5, 0.5), point(8, TouchAction::Down, 0.25, 0.25)})});
    std::vector<std::size_t> counts;
    const auto tick = [&](std::chrono::milliseconds step) {
        bed.clock.advance(step);
        tavrin::test::expectNoFailure(bed.run([&]() -> asio::awaitable<void> { co_await bed.input._keep_touch_alive(); }));
        counts.push_back(bed.host.hid->reports().size());
    };
    tick(std::chrono::milliseconds(500));
    tick(std::chrono::milliseconds(500)); // 1.0 s after the landing
    tick(std::chrono::milliseconds(500));
    bed.apply({batch({point(7, TouchAction::Move, 0.5, 0.75)})});
    tick(std::chrono::milliseconds(500)); // 0.5 s after the move: postponed
    tick(std::chrono::milliseconds(500));
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 2, 3, 4}));
    const auto reports = bed.reportBytes();
    EXPECT_EQ(reports.at(1), expectedReport({{0, ContactState::Contact, 32768, 32768}, {1, ContactState::Contact, 16384, 16384}},
                                            bridge::reportStamp(bed.clock.monotonicNow() - std::chrono::milliseconds(1500))));
    EXPECT_EQ(reports.at(3), expectedReport({{0, ContactState::Contact, 32768, 49151}, {1, ContactState::Contact, 16384, 16384}},
                                            bed.stamp()));

    // Not while the session is not serving, nor once every finger is up.
    bed.host.serving = false;
    tick(std::chrono::seconds(2));
    bed.host.serving = true;
    bed.apply({batch({point(7, TouchAction::Up, 0.5, 0.75), point(8, TouchAction::Up, 0.25, 0.25)})});
    tick(std::chrono::seconds(2));
    EXPECT_EQ(counts.back(), 5u) << "only the lift went out";
}

TEST(HidInput, KeyboardCreatesItsKeyboardOnceAndHoldsExactlyTheKeysSent)
{
    InputBed bed;
    tavrin::test::expectNoFailure(bed.keys({227, 25}, 0x7FFF'1234'5678'9ABC));
    EXPECT_EQ(bed.input.heldKeyboardUsages(), (std::set<std::uint8_t>{25, 227}));
    tavrin::test::expectNoFailure(bed.keys({}));
    ASSERT_EQ(bed.host.calls.size(), 3u);
    EXPECT_EQ(bed.host.calls[0].kind, HidCall::CreateKeyboard);
    EXPECT_EQ(bed.host.calls[0].product, "Tavrin virtual keyboard");
    EXPECT_EQ(bed.host.calls[0].manufacturer, "Tavrin");
    EXPECT_EQ(bed.host.calls[1].kind, HidCall::Keyboard);
    EXPECT_EQ(bed.host.calls[1].target, 4711u);
    EXPECT_EQ(bed.host.calls[1].bytes, (Bytes{227, 25}));
    EXPECT_EQ(bed.host.calls[1].stamp, 0x1234'5678'9ABCu) << "the frame's stamp is cut to 48 bits";
    EXPECT_EQ(bed.host.calls[2].bytes, Bytes{});
    EXPECT_EQ(bed.host.calls[2].stamp, std::nullopt);
    EXPECT_TRUE(bed.input.heldKeyboardUsages().empty());
    ASSERT_EQ(bed.host.events.size(), 1u);
    EXPECT_EQ(bed.host.events[0].dump(), R"({"event":"status","code":"keyboard_service_ready","message":"4711"})");

    // A connection that lists the keyboard surface uses it: no keyboard is created.
    InputBed listed;
    listed.host.keyboard = bridge::KEYBOARD_SURFACE_CONNECTED;
    tavrin::test::expectNoFailure(listed.keys({4}));
    ASSERT_EQ(listed.host.calls.size(), 1u);
    EXPECT_EQ(listed.host.calls[0].target, 512u);
    EXPECT_TRUE(listed.host.events.empty());

    // A failed send leaves the keys as the phone has them.
    listed.host.hid->failures = 1;
    const auto outcome = listed.keys({});
    EXPECT_TRUE(outcome.failure);
    EXPECT_EQ(listed.input.heldKeyboardUsages(), (std::set<std::uint8_t>{4}));
}

TEST(HidInput, ButtonsOpenIndigoOnceAndAreReleasedAtTheEnd)
{
    InputBed bed;
    tavrin::test::expectNoFailure(bed.run([&]() -> asio::awaitable<void> {
        co_await bed.input._apply_button(12, 64, ButtonState::Down);
        co_await bed.input._apply_button(12, 64, ButtonState::Canceled);
        co_await bed.input._apply_button(12, 233, ButtonState::Down);
        co_await bed.input._apply_button(65535, 65535, ButtonState::Up);
        co_await bed.input._release_button_state();
    }));
    std::vector<std::tuple<int, std::uint32_t, std::uint32_t, int>> seen;
    for (const HidCall& call : bed.host.calls)
        seen.emplace_back(call.kind, call.usagePage, call.usageCode, call.state);
    const std::vector<std::tuple<int, std::uint32_t, std::uint32_t, int>> expected = {
        {HidCall::IndigoOpen, 0, 0, 0},       {HidCall::Button, 12, 64, 1},         {HidCall::Button, 12, 64, 3},
        {HidCall::Button, 12, 233, 1},        {HidCall::Button, 65535, 65535, 2},   {HidCall::Button, 12, 233, 2}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(bed.host.indigosMade, 1);
    EXPECT_TRUE(bed.input.heldButtons().empty());

    InputBed refused;
    refused.host.indigoFailsOpen = true;
    const auto outcome = refused.run([&]() -> asio::awaitable<void> {
        co_await refused.input._apply_button(12, 48, ButtonState::Down);
    });
    EXPECT_EQ(failureMessage(outcome), "InvalidServiceError: no such service");
    EXPECT_EQ(refused.host.closedStages, (std::vector<std::string>{"unavailable_indigo"}));
    EXPECT_FALSE(refused.input.indigoOpen());
    EXPECT_TRUE(refused.input.heldButtons().empty());
}

TEST(HidInput, MediaAuthenticationIsCheckedBeforeAndAfterEverySend)
{
    InputBed bed;
    bed.host.mediaChecksLeft = 1; // the check after the send fails
    const auto outcome = bed.applyOne(batch({point(7, TouchAction::Down, 0.5, 0.5)}));
    EXPECT_EQ(failureMessage(outcome), "MediaStreamLostError: Media authentication stream stopped delivering packets.");
    EXPECT_EQ(bed.host.hid->reports().size(), 1u);
    EXPECT_TRUE(bed.input.keepAliveContacts().empty());

    bed.host.mediaChecksLeft = 0;
    const auto before = bed.run([&]() -> asio::awaitable<void> { co_await bed.input._apply_button(12, 48, ButtonState::Down); });
    EXPECT_TRUE(before.failure);
    EXPECT_EQ(bed.host.indigosMade, 0) << "nothing is opened or sent once the gate's stream is gone";
}

TEST(HidInput, ReleasesAtTheEndNeverFailAndAreBounded)
{
    InputBed bed;
    bed.host.keyboard = 4711;
    bed.host.hid->failures = 2;
    tavrin::test::expectNoFailure(bed.run([&]() -> asio::awaitable<void> { co_await bed.input._release_hid_state(); }));
    ASSERT_EQ(bed.host.calls.size(), 6u);
    EXPECT_EQ(bed.host.calls[0].kind, HidCall::Keyboard);
    EXPECT_EQ(bed.host.calls[0].bytes, Bytes{});
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(bed.host.calls[1 + slot].bytes, expectedReport({{slot, ContactState::Release, 0, 0}}, bed.stamp()));

    // A phone that never answers holds the release for its bound alone (200 ms here).
    InputBed stuck;
    stuck.host.hid->delay = std::chrono::seconds(30);
    const auto started = std::chrono::steady_clock::now();
    tavrin::test::expectNoFailure(stuck.run([&]() -> asio::awaitable<void> { co_await stuck.input._release_hid_state(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(stuck.host.calls.size(), 1u);

    InputBed closed;
    closed.host.connected = false;
    tavrin::test::expectNoFailure(closed.run([&]() -> asio::awaitable<void> { co_await closed.input._release_hid_state(); }));
    EXPECT_TRUE(closed.host.calls.empty());
}

} // namespace

namespace {

TEST(HidReportChecks, TheRuntimeCheckPassesBothReportChecks)
{
    EXPECT_NO_THROW(bridge::check_five_slot_hid_reports());
    EXPECT_NO_THROW(bridge::check_simultaneous_contacts_independent_release());
}

} // namespace
