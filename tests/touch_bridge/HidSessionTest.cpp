// The touch session's HID session against the simulated phone's display stream and Universal
// HID: the media gate and its direct fallbacks, readiness with its generations, frames that
// arrive as reports, a silent stream that stops input, an HID connection closed under the
// session and repaired in place, and the clean-up that closes what the session opened.
#include "BridgeErrors.h"
#include "async/AsyncEvent.h"
#include "async/AsyncLock.h"
#include "async/Cancellation.h"
#include "async/Race.h"
#include "protocol/BridgeFrameCodec.h"
#include "protocol/BridgeInputFrames.h"
#include "session/TouchSession.h"

#include "InputFrameJson.h"
#include "LockdownBed.h"
#include "PhoneInputChecks.h"
#include "sim/hid/SimulatedHidPhone.h"
#include "support/LoopSleep.h"


#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

namespace {

using json = nlohmann::json;
using tavrin::sim::HidPhoneScript;
using tavrin::sim::SimulatedHidPhone;

constexpr double kScale = 0.1;

using tavrin::test::sleepFor;

class StubRsd final : public bridge::RsdConnection {
public:
    asio::awaitable<bridge::RsdPeer> open() override { co_return bridge::RsdPeer{}; }
    asio::awaitable<void> close() override
    {
        closed = true;
        co_return;
    }
    bool closed = false;
};

// A touch session whose RSD is already open: its HID session runs on the simulated phone.
class HidSessionBed : public bridge::TouchSession {
public:
    using TouchSession::TouchSession;
    asio::awaitable<void> runHidSession() { return _run_hid_session(); }
    asio::awaitable<void> closeHidAsTheTestHookDoes()
    {
        auto lifecycle = co_await _hid_lifecycle_lock.lock();
        co_await _close_hid_service("diagnostic_hid");
    }
};

using tavrin::test::keyboardFrame;
using tavrin::test::touchFrame;

struct SessionRun {
    std::exception_ptr failure;
    bool ended = false;
};

struct SessionCase {
    tavrin::test::LockdownBed bed;
    std::shared_ptr<SimulatedHidPhone> phone;
    // What the phone took; the phone itself goes with the run's event loop.
    tavrin::sim::HidPhoneRecord record;

    std::vector<json> events(const std::string& kind, const std::string& code = {}) const
    {
        std::vector<json> found;
        for (const json& event : bed.output.events())
            if (event["event"] == kind && (code.empty() || event.value("code", "") == code))
                found.push_back(event);
        return found;
    }

    // Waits until `done` holds, at most `limit`; a failure names what it waited for.
    static asio::awaitable<bool> until(std::function<bool()> done, const std::string& what,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "waited " << limit.count() << " ms for " << what;
                co_return false;
            }
            co_await sleepFor(std::chrono::milliseconds(5));
        }
        co_return true;
    }

    asio::awaitable<bool> untilEvent(const std::string& kind, const std::string& code = {})
    {
        return until([this, kind, code] { return !events(kind, code).empty(); }, kind + " " + code);
    }

    void feed(const json& frame) { bed.input->feed(bridge::encodeFrame(frame)); }

    // Runs the HID session; `during` runs beside it, then the input ends and the session's
    // clean-up runs.
    using Cleanup = std::function<asio::awaitable<void>(HidSessionBed&)>;

    SessionRun run(HidPhoneScript script, std::function<asio::awaitable<void>(HidSessionBed&, SessionRun&)> during,
            std::function<void(bridge::HidSessionLimits&)> tune = nullptr, std::string transport = "usb",
            Cleanup cleanup = nullptr)
    {
        SessionRun result;
        const auto outcome = bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
            phone = std::make_shared<SimulatedHidPhone>(channel.executor(), script);
            bridge::TouchSessionDependencies dependencies;
            dependencies.hid = phone;
            dependencies.limits = bridge::TouchSessionLimits{}.scaled(kScale);
            dependencies.hidLimits = bridge::HidSessionLimits{}.scaled(kScale);
            if (tune)
                tune(dependencies.hidLimits);
            HidSessionBed session(channel, 120, std::string(tavrin::test::kBedUdid), transport, std::nullopt,
                                  dependencies);
            auto rsd = std::make_shared<StubRsd>();
            session.rsd = rsd;
            session.rsd_peer = tavrin::sim::simulatedRsdPeer(tavrin::test::kBedUdid);
            session.rsd_address = "fd00::1";
            bridge::AsyncEvent ended(channel.executor());
            asio::co_spawn(channel.executor(), session.runHidSession(), [&](std::exception_ptr failure) {
                result.failure = failure;
                result.ended = true;
                ended.set();
            });
            co_await during(session, result);
            bed.input->finish();
            try {
                co_await bridge::with_timeout(ended.wait(), std::chrono::seconds(10));
            } catch (const bridge::TimeoutError&) {
                ADD_FAILURE() << "the HID session did not end within 10 s of the end of input";
            }
            if (cleanup)
                co_await cleanup(session);
            else
                co_await session._cleanup(true);
            EXPECT_TRUE(rsd->closed);
            // Idempotent: nothing is left to close.
            co_await session._cleanup(true);
            EXPECT_FALSE(session.hid);
            EXPECT_FALSE(session.display);
            EXPECT_FALSE(session.gate_open);
            record = phone->record;
            phone.reset();
        }, std::chrono::seconds(40));
        tavrin::test::expectNoFailure(outcome);
        return result;
    }
};

asio::awaitable<void> untilReadyOrEnd(SessionCase& bed, SessionRun& run)
{
    co_await SessionCase::until([&] { return run.ended || !bed.events("ready").empty(); }, "ready or the session's end");
}

TEST(HidSession, TheGateDecidesHowTheSessionBecomesReady)
{
    const auto firstPacketLimit = std::chrono::duration_cast<std::chrono::milliseconds>(
        bridge::HidGateLimits{}.scaled(kScale).mediaFirstPacket);
    struct Case {
        std::string name;
        std::function<void(HidPhoneScript&)> script;
        std::optional<std::string> authMode; // none: no ready
        std::string failureText;
        int directFallbackWarnings = 0;
    };
    const std::vector<Case> cases = {
        {"first packet at 9 of 10 s", [&](HidPhoneScript& s) { s.firstPacketAfter = firstPacketLimit * 9 / 10; },
         "mediastream", "", 0},
        {"no packet within 10 s", [&](HidPhoneScript& s) { s.firstPacketAfter = firstPacketLimit * 3; }, std::nullopt,
         "Media authentication did not deliver its first packet in time.", 0},
        {"9021 with the main touchscreen", [](HidPhoneScript& s) { s.refuses9021 = true; }, "direct", "", 2},
        {"9021 without the main touchscreen",
         [](HidPhoneScript& s) {
             s.refuses9021 = true;
             s.surfaces = {512};
         },
         std::nullopt, "RSD did not advertise a usable Universal HID service", 1},
        {"no display service", [](HidPhoneScript& s) { s.noDisplayService = true; }, "direct", "", 2},
        {"the main touchscreen missing behind a live stream", [](HidPhoneScript& s) { s.surfaces = {512}; }, std::nullopt,
         "RSD did not advertise a usable Universal HID service", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionCase bed;
        HidPhoneScript script;
        c.script(script);
        const SessionRun run = bed.run(script, [&](HidSessionBed&, SessionRun& r) { return untilReadyOrEnd(bed, r); });
        const auto readies = bed.events("ready");
        if (c.authMode) {
            ASSERT_EQ(readies.size(), 1u);
            EXPECT_EQ(readies[0]["authMode"], *c.authMode);
            EXPECT_EQ(readies[0]["generation"], 1);
            EXPECT_EQ(readies[0]["gateOpen"], true);
            EXPECT_EQ(readies[0]["transport"], "usb");
            EXPECT_FALSE(run.failure) << bridge::failureText(run.failure);
        } else {
            EXPECT_TRUE(readies.empty());
            ASSERT_TRUE(run.failure);
            EXPECT_NE(bridge::failureText(run.failure).find(c.failureText), std::string::npos)
                << bridge::failureText(run.failure);
        }
        const auto fallbacks = bed.events("warning", "direct_hid_fallback");
        ASSERT_EQ(fallbacks.size(), static_cast<std::size_t>(c.directFallbackWarnings));
        if (c.directFallbackWarnings > 0 && c.script && script.refuses9021) {
            EXPECT_EQ(fallbacks[0]["message"].get<std::string>().rfind("media_auth_unsupported=1", 0), 0u)
                << fallbacks[0]["message"];
            EXPECT_NE(fallbacks[0]["message"].get<std::string>().find("domain=com.apple.dt.CoreDeviceError code=9021"),
                      std::string::npos);
        }
        if (c.directFallbackWarnings == 2) {
            EXPECT_EQ(fallbacks[1]["message"], "Media-stream authentication unavailable; continuing with verified Universal HID.");
        }
        if (!script.surfaces.count(257) && !c.authMode) {
            EXPECT_FALSE(bed.events("warning", "hid_source_rejected").empty());
        }
        // Each HID connection was asked for its surfaces once.
        EXPECT_LE(bed.record.connectedServicesRequests, bed.record.connections);
        // Whatever was opened is closed again.
        const auto& events = bed.record.events;
        if (bed.record.happened("open:display")) {
            EXPECT_TRUE(bed.record.happened("close:display"));
        }
        if (bed.record.happened("stream_start")) {
            EXPECT_TRUE(bed.record.happened("stream_stop:5A4D2C1E-0B7F-4E55-9A21-3C0FFEE00001"));
            EXPECT_TRUE(bed.record.happened("close:receiver"));
        }
        const auto opens = std::count_if(events.begin(), events.end(),
                                         [](const std::string& e) { return e.rfind("open:com.apple.coredevice.hid", 0) == 0; });
        const auto closes = std::count_if(events.begin(), events.end(),
                                          [](const std::string& e) { return e.rfind("close:com.apple.coredevice.hid", 0) == 0; });
        EXPECT_EQ(opens, closes);
    }
}

TEST(HidSession, FramesArriveAsReportsAndKeysAfterAMediaGatedReady)
{
    SessionCase bed;
    const SessionRun run = bed.run({}, [&](HidSessionBed&, SessionRun&) -> asio::awaitable<void> {
        const bool ready = co_await bed.untilEvent("ready");
        if (!ready)
            co_return;
        bed.feed(touchFrame(1, bridge::TouchAction::Down));
        bed.feed(touchFrame(2, bridge::TouchAction::Move));
        bed.feed(touchFrame(3, bridge::TouchAction::Up));
        bed.feed(keyboardFrame(4, {227, 25}));
        bed.feed(keyboardFrame(5, {}));
        bridge::ButtonEventFrame home;
        home.seq = 6;
        home.usagePage = 12;
        home.usageCode = 64;
        bed.feed(bridge::toJson(home));
        co_await SessionCase::until([&] { return bed.phone->record.keyboardStates.size() >= 3; }, "the key release");
        co_await SessionCase::until([&] { return bed.phone->record.buttonCalls.size() >= 2; }, "the Home button");
    });
    EXPECT_FALSE(run.failure) << bridge::failureText(run.failure);
    const auto ready = bed.events("ready");
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0]["authMode"], "mediastream");
    ASSERT_FALSE(bed.events("status", "input_verified").empty());
    EXPECT_NE(bed.events("status", "input_verified")[0]["message"].get<std::string>().find("generation=1"),
              std::string::npos);

    const auto& record = bed.record;
    tavrin::test::expectProbeThenDownMoveUpAndKeys(record);
    // Indigo opened for the first button, the press, and (held at the end) its release and close.
    ASSERT_GE(record.buttonCalls.size(), 2u);
    EXPECT_EQ(record.buttonCalls[0].kind, tavrin::sim::HidCall::IndigoOpen);
    EXPECT_EQ(record.buttonCalls[1].kind, tavrin::sim::HidCall::Button);
    EXPECT_EQ(record.buttonCalls[1].usageCode, 64u);
    EXPECT_EQ(record.buttonCalls[1].state, 1);
    EXPECT_EQ(record.buttonCalls.back().kind, tavrin::sim::HidCall::Close);
}

TEST(HidSession, ASilentStreamClosesTheGateAndNoInputIsSent)
{
    SessionCase bed;
    HidPhoneScript script;
    script.packetsBeforeSilence = 2;
    const SessionRun run = bed.run(
        script,
        [&](HidSessionBed&, SessionRun& r) -> asio::awaitable<void> {
            const bool ready = co_await bed.untilEvent("ready");
            if (!ready)
                co_return;
            co_await sleepFor(std::chrono::milliseconds(400));
            bed.feed(touchFrame(1, bridge::TouchAction::Down));
            co_await SessionCase::until([&] { return r.ended || !bed.events("status", "media_auth_failed").empty(); },
                                        "the repair's media_auth_failed");
        },
        [](bridge::HidSessionLimits& limits) { limits.gate.mediaSilence = std::chrono::milliseconds(200); });
    (void)run;
    // The sender probe's releases and those of the clean-up reached the phone, no touch.
    for (const auto& report : bed.record.reports)
        for (const auto& contact : report.contacts)
            EXPECT_FALSE(contact.touching);
    EXPECT_FALSE(bed.events("status", "media_auth_failed").empty());
    EXPECT_EQ(bed.events("ready").size(), 1u);
}

TEST(HidSession, AClosedHidConnectionIsRepairedWithTheNextGeneration)
{
    SessionCase bed;
    const SessionRun run = bed.run({}, [&](HidSessionBed& session, SessionRun&) -> asio::awaitable<void> {
        const bool ready = co_await bed.untilEvent("ready");
        if (!ready)
            co_return;
        co_await session.closeHidAsTheTestHookDoes();
        const bool repaired =
            co_await SessionCase::until([&] { return bed.events("ready").size() >= 2; }, "the repaired ready");
        if (!repaired)
            co_return;
        json frame = touchFrame(1, bridge::TouchAction::Down);
        frame["generation"] = 2;
        bed.feed(frame);
        co_await SessionCase::until([&] { return bed.phone->record.reports.size() >= 11; }, "the touch on the new connection");
    });
    EXPECT_FALSE(run.failure) << bridge::failureText(run.failure);
    const auto readies = bed.events("ready");
    ASSERT_EQ(readies.size(), 2u);
    EXPECT_EQ(readies[1]["generation"], 2);
    EXPECT_EQ(readies[1]["authMode"], "mediastream");
    std::vector<std::string> recovery;
    for (const json& status : bed.events("status"))
        recovery.push_back(status["code"]);
    for (const char* code : {"recovery_triggered", "hid_ready", "sender_restored", "recovery_completed"})
        EXPECT_NE(std::find(recovery.begin(), recovery.end(), code), recovery.end()) << code;
    const auto touched = std::find_if(bed.record.reports.begin(), bed.record.reports.end(),
                                      [](const auto& report) { return report.contacts.at(0).touching; });
    ASSERT_NE(touched, bed.record.reports.end());
    EXPECT_EQ(touched->connection, 2) << "the touch went to the repaired connection";
    // One listing per connection: the repair asked its new connection, never the old one again.
    EXPECT_EQ(bed.record.connectedServicesRequests, 2);
}

TEST(HidSession, OnWirelessAFailedHidConnectionEndsTheInputWithoutARepair)
{
    SessionCase bed;
    const SessionRun run = bed.run(
        {},
        [&](HidSessionBed& session, SessionRun& r) -> asio::awaitable<void> {
            const bool ready = co_await bed.untilEvent("ready");
            if (!ready)
                co_return;
            co_await session.closeHidAsTheTestHookDoes();
            co_await SessionCase::until([&] { return r.ended; }, "the input loop's end after the HID failure");
        },
        nullptr, "wireless");
    EXPECT_FALSE(run.failure) << bridge::failureText(run.failure);
    EXPECT_EQ(bed.events("ready").size(), 1u);
    EXPECT_EQ(bed.events("ready")[0]["transport"], "wireless");
    EXPECT_FALSE(bed.events("warning", "hid_health_failed").empty());
    EXPECT_FALSE(bed.events("status", "recovery_triggered").empty());
    EXPECT_TRUE(bed.events("warning", "direct_hid_recovery_begin").empty());
}

TEST(HidSession, ACancelledCleanUpStillClosesTheDisplayAndRsd)
{
    SessionCase bed;
    HidPhoneScript script;
    // The direct road: the session owns its HID service and closes it in its clean-up.
    script.refuses9021 = true;
    script.hidCloseDelay = std::chrono::seconds(5);
    bool cancelledOut = false;
    bed.run(
        script, [&](HidSessionBed&, SessionRun& r) { return untilReadyOrEnd(bed, r); }, nullptr, "usb",
        [&](HidSessionBed& session) -> asio::awaitable<void> {
            asio::cancellation_signal cancel;
            bridge::AsyncEvent ended(co_await asio::this_coro::executor);
            asio::co_spawn(co_await asio::this_coro::executor, session._cleanup(true),
                           asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr failure) {
                               cancelledOut = bridge::isCancellation(failure);
                               ended.set();
                           }));
            // While the HID close hangs.
            co_await sleepFor(std::chrono::milliseconds(50));
            cancel.emit(asio::cancellation_type::terminal);
            co_await bridge::with_timeout(ended.wait(), std::chrono::seconds(10));
        });
    EXPECT_TRUE(cancelledOut) << "the cancellation passes on after the last step";
    EXPECT_TRUE(bed.record.happened("close:display"));
    EXPECT_FALSE(bed.events("ready").empty());
}

TEST(HidSession, TextRequestsReachThePhonesPasteboardAndKeyboard)
{
    SessionCase bed;
    const auto result = [&](const std::string& id) -> std::optional<json> {
        for (const json& event : bed.events("clipboard_result"))
            if (event.value("requestId", "") == id)
                return event;
        return std::nullopt;
    };
    const SessionRun run = bed.run({}, [&](HidSessionBed&, SessionRun&) -> asio::awaitable<void> {
        const bool ready = co_await bed.untilEvent("ready");
        if (!ready)
            co_return;
        bed.feed({{"schema", "tavrin.clipboard.rpc.v1"}, {"kind", "paste_text"}, {"seq", 1}, {"requestId", "paste1"},
                  {"text", "hello"}});
        co_await SessionCase::until([&] { return result("paste1").has_value(); }, "the paste's answer");
        bed.feed({{"schema", "tavrin.clipboard.rpc.v1"}, {"kind", "read_clipboard"}, {"seq", 2}, {"requestId", "read1"}});
        co_await SessionCase::until([&] { return result("read1").has_value(); }, "the read's answer");
    });
    EXPECT_FALSE(run.failure) << bridge::failureText(run.failure);
    ASSERT_TRUE(result("paste1"));
    EXPECT_EQ((*result("paste1"))["success"], true) << result("paste1")->dump();
    ASSERT_TRUE(result("read1"));
    EXPECT_EQ((*result("read1"))["success"], true);
    EXPECT_EQ((*result("read1"))["text"], "hello");
    // Command+V on the phone's keyboard surface, then every key up.
    const auto& keys = bed.record.keyboardStates;
    EXPECT_NE(std::find(keys.begin(), keys.end(), std::vector<std::uint8_t>{227, 25}), keys.end());
    ASSERT_FALSE(keys.empty());
    EXPECT_TRUE(keys.back().empty());
}

} // namespace
