// How a session reports an outage: the first failure marks it recovering once, every step is a
// diagnostic with the outage's figures and a status with its fixed text; and the test hook's
// variables, of which only well-formed ones arm anything.
#include "BridgeErrors.h"
#include "session/BridgeLockdownClient.h"
#include "session/FaultInjection.h"
#include "session/TouchSession.h"

#include "LockdownBed.h"
#include "support/ManualClock.h"

#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

namespace {

using bridge::FaultInjectionPlan;

TEST(FaultInjection, ArmsOnlyWellFormedPlans)
{
    struct Case {
        std::optional<std::string> after;
        std::optional<std::string> modes;
        std::optional<FaultInjectionPlan> plan;
    };
    const std::vector<Case> cases = {
        {"5", "hid,transport,mux", FaultInjectionPlan{5, {"hid", "transport", "mux"}}},
        {"1", std::nullopt, FaultInjectionPlan{1, {"transport"}}},
        {"3600", "mux,mux,mux,mux,mux", FaultInjectionPlan{3600, {"mux", "mux", "mux", "mux", "mux"}}},
        {"0005", "hid", FaultInjectionPlan{5, {"hid"}}},
        {std::nullopt, "hid", std::nullopt},
        {"0", "hid", std::nullopt},
        {"3601", "hid", std::nullopt},
        {"+5", "hid", std::nullopt},
        {"-5", "hid", std::nullopt},
        {" 5", "hid", std::nullopt},
        {"5.0", "hid", std::nullopt},
        {"", "hid", std::nullopt},
        {"99999999999999999999", "hid", std::nullopt},
        {"5", "hid,transport,mux,hid,transport,mux", std::nullopt},
        {"5", "hid, transport", std::nullopt},
        {"5", "HID", std::nullopt},
        {"5", "usb", std::nullopt},
        {"5", "", std::nullopt},
        {"5", "hid,", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after.value_or("<unset>") + " / " + c.modes.value_or("<unset>"));
        EXPECT_EQ(bridge::parseFaultInjection(c.after, c.modes), c.plan);
    }
}

TEST(SessionRecovery, MarksAnOutageOnceAndReportsEachStep)
{
    tavrin::test::LockdownBed bed;
    tavrin::test::ManualClock clock;
    const auto outcome = bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
        bridge::TouchSessionDependencies dependencies;
        dependencies.clock = &clock;
        bridge::TouchSession session(channel, 120, std::string("00008110-000A"), "usb", std::nullopt, dependencies);
        session._session_ready.set();
        session._generation = 2;
        const auto failure = std::make_exception_ptr(bridge::BridgeFailure("ConnectionError", std::string(300, 'x')));
        co_await session._mark_recovering(failure);
        EXPECT_TRUE(session._recovering);
        EXPECT_TRUE(session._hid_transport_failed);
        EXPECT_FALSE(session._session_ready.isSet());
        clock.advance(std::chrono::milliseconds(1250));
        // A second failure of the same outage reports nothing new.
        co_await session._mark_recovering(failure);
        session._recovery_attempt = 1;
        co_await session._recovery_event("recovery_started");
        co_await session._recovery_event("recovery_failed");
        co_await session._recovery_event(
            "recovery_completed",
            std::make_exception_ptr(bridge::BridgeFailure("ConnectionError", "phone 00008110-000a went away")));
    });
    tavrin::test::expectNoFailure(outcome);

    std::vector<nlohmann::json> statuses;
    std::vector<nlohmann::json> diagnostics;
    for (const auto& event : bed.output.events()) {
        if (event["event"] == "status")
            statuses.push_back(event);
        if (event["event"] == "diagnostic" && event["step"] == "hid_recovery_event")
            diagnostics.push_back(event);
    }
    ASSERT_EQ(statuses.size(), 4u);
    ASSERT_EQ(diagnostics.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"recovery_triggered", "USB 控制连接中断，正在恢复…"},
        {"recovery_started", "USB 控制连接中断，正在恢复…"},
        {"recovery_failed", "USB 控制恢复失败。"},
        {"recovery_completed", "USB 控制已恢复。"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(statuses[i]["code"], expected[i].first);
        EXPECT_EQ(statuses[i]["message"], expected[i].second);
        EXPECT_EQ(diagnostics[i]["code"], expected[i].first);
        EXPECT_EQ(diagnostics[i]["phase"], "recovery");
        EXPECT_EQ(diagnostics[i]["generation"], 2);
        EXPECT_EQ(diagnostics[i]["capture_mux_preserved"], false);
    }
    EXPECT_EQ(diagnostics[0]["attempt"], 0);
    EXPECT_EQ(diagnostics[0]["elapsed_ms"], 0);
    EXPECT_EQ(diagnostics[0]["error_type"], "ConnectionError");
    EXPECT_EQ(diagnostics[0]["reason"], std::string(240, 'x'));
    EXPECT_EQ(diagnostics[1]["attempt"], 1);
    EXPECT_EQ(diagnostics[1]["elapsed_ms"], 1250);
    EXPECT_EQ(diagnostics[1]["error_type"], "");
    EXPECT_EQ(diagnostics[1]["reason"], "");
    EXPECT_EQ(diagnostics[3]["reason"], "phone <device> went away") << "the UDID is masked in any letter case";
}

} // namespace

namespace {

struct ReadinessCase {
    const char* what;
    std::optional<std::chrono::milliseconds> readyAfter; // nothing: never ready
    std::chrono::milliseconds runsFor;                   // then ends, or fails when `fails`
    bool fails;
    const char* expectedType; // nullptr: success
    const char* expectedCode;
};

// Sets `ended` when its frame goes, whether it finished or was cancelled.
struct EndMark {
    bool& ended;
    ~EndMark() { ended = true; }
};

asio::awaitable<void> scriptedStart(bridge::TouchSession& session, ReadinessCase c, bool& ended)
{
    EndMark mark{ended};
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    if (c.readyAfter) {
        timer.expires_after(*c.readyAfter);
        co_await timer.async_wait(asio::use_awaitable);
        session._session_ready.set();
    }
    timer.expires_after(c.runsFor);
    co_await timer.async_wait(asio::use_awaitable);
    if (c.fails)
        throw bridge::BridgeFailure("ConnectionError", "the tunnel went away");
}

TEST(SessionReadiness, CutsOffAStartThatNeverReadiesAndWaitsForOneThatDid)
{
    using namespace std::chrono_literals;
    const std::vector<ReadinessCase> cases = {
        {"ready, then runs past the limit", 20ms, 400ms, false, nullptr, nullptr},
        {"never ready", std::nullopt, 60s, false, "BridgePrerequisiteError", "control_service_start_timeout"},
        {"fails before ready", std::nullopt, 10ms, true, "ConnectionError", nullptr},
        {"fails after ready, past the limit", 10ms, 300ms, true, "ConnectionError", nullptr},
        {"ends before ready", std::nullopt, 10ms, false, nullptr, nullptr},
    };
    for (const ReadinessCase& c : cases) {
        SCOPED_TRACE(c.what);
        tavrin::test::LockdownBed bed;
        bool ended = false;
        std::exception_ptr failure;
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
            bridge::TouchSessionDependencies dependencies;
            // The 45 s readiness limit shrunk to 150 ms.
            dependencies.limits = bridge::TouchSessionLimits{}.scaled(0.15 / 45.0);
            bridge::TouchSession session(channel, 120, std::string("00008110-000A"), "usb", std::nullopt, dependencies);
            try {
                co_await session._run_until_ready([&]() { return scriptedStart(session, c, ended); });
            } catch (...) {
                failure = std::current_exception();
            }
            EXPECT_TRUE(ended) << "the start's task outlived the readiness limit";
        });
        tavrin::test::expectNoFailure(outcome);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (!c.expectedType) {
            EXPECT_FALSE(failure);
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(bridge::failureTypeName(failure), c.expectedType);
            if (c.expectedCode) {
                try {
                    std::rethrow_exception(failure);
                } catch (const bridge::BridgePrerequisiteError& error) {
                    EXPECT_EQ(error.code(), c.expectedCode);
                    EXPECT_STREQ(error.what(), "CoreDevice/RSD/HID did not become ready in time.");
                } catch (...) {
                    ADD_FAILURE() << "not a prerequisite failure";
                }
            }
        }
        if (c.readyAfter) {
            EXPECT_GE(elapsed, *c.readyAfter + c.runsFor) << "a ready start was cut off";
        }
        if (!c.readyAfter && c.runsFor > 1s) {
            EXPECT_LT(elapsed, 10s) << "the readiness limit did not end the start";
        }
    }
}

} // namespace

namespace {

// The road from lockdown answers with the scripted codes in turn; past the script it succeeds.
class ScriptedRoadSession final : public bridge::TouchSession {
public:
    using TouchSession::TouchSession;
    std::vector<std::string> script; // "" for success, else a prerequisite code
    int tries = 0;
    int refreshes = 0;
    int preparations = 0;

    asio::awaitable<void> connectPastLockdown(bridge::BridgeLockdownClient& lockdown)
    {
        return _connect_with_ddi_recovery(lockdown);
    }

protected:
    asio::awaitable<void> _connect_with_lockdown(bridge::BridgeLockdownClient&) override
    {
        const std::size_t index = static_cast<std::size_t>(tries++);
        if (index < script.size() && !script[index].empty())
            throw bridge::BridgePrerequisiteError(script[index], "scripted");
        co_return;
    }
    asio::awaitable<void> _refresh_personalized_ddi(bridge::BridgeLockdownClient&) override
    {
        ++refreshes;
        co_return;
    }
    asio::awaitable<void> _prepare_ddi_for_remote_pairing() override
    {
        ++preparations;
        co_return;
    }
};

struct DdiRetryCase {
    const char* what;
    std::string transport;
    bool imageWasMounted;
    std::vector<std::string> script;
    int tries;
    int statuses;
    std::optional<std::string> code; // nothing: success
    int refreshes;
    int preparations;
};

TEST(SessionDdiRetry, TriesTheRoadAgainUntilTheHidServiceIsPublished)
{
    const std::string unavailable = "touch_surface_unavailable";
    const std::vector<std::string> always(13, unavailable);
    std::vector<std::string> thenReady(5, unavailable);
    thenReady.push_back("");
    const std::vector<DdiRetryCase> cases = {
        {"first try succeeds", "usb", true, {}, 1, 0, std::nullopt, 0, 0},
        {"another failure passes on at once", "usb", true, {"device_identity_mismatch"}, 1, 0, "device_identity_mismatch", 0, 0},
        {"published on the sixth try", "usb", true, thenReady, 6, 4, std::nullopt, 1, 0},
        {"never published: 11 statuses, then the code", "usb", true, always, 13, 11, unavailable, 1, 0},
        {"no image mounted: no refresh", "usb", false, thenReady, 6, 4, std::nullopt, 0, 0},
        {"wireless prepares the image", "wireless", true, thenReady, 6, 4, std::nullopt, 0, 1},
        {"another failure during the tries", "usb", true, {unavailable, unavailable, "apple_connection_lost"}, 3, 1,
         "apple_connection_lost", 1, 0},
    };
    for (const DdiRetryCase& c : cases) {
        SCOPED_TRACE(c.what);
        tavrin::test::LockdownBed bed;
        std::exception_ptr failure;
        int tries = 0;
        int refreshes = 0;
        int preparations = 0;
        const auto outcome = bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
            bridge::TouchSessionDependencies dependencies;
            dependencies.limits = bridge::TouchSessionLimits{}.scaled(0.002);
            ScriptedRoadSession session(channel, 120, std::string("00008110-000A"), c.transport, std::nullopt, dependencies);
            session.script = c.script;
            session._ddi_was_mounted = c.imageWasMounted;
            // The scripted road never speaks to the lockdown; an idle socket pair stands behind it.
            asio::local::stream_protocol::socket ours(channel.executor());
            asio::local::stream_protocol::socket phone(channel.executor());
            asio::local::connect_pair(ours, phone);
            bridge::BridgeUsbmuxLockdownClient lockdown(
                std::make_unique<bridge::services::ServiceConnection>(bridge::services::StreamSocket(std::move(ours))),
                bridge::services::LockdownOrigin{"00008110-000A", 1, ""}, dependencies.limits);
            try {
                co_await session.connectPastLockdown(lockdown);
            } catch (...) {
                failure = std::current_exception();
            }
            tries = session.tries;
            refreshes = session.refreshes;
            preparations = session.preparations;
        });
        tavrin::test::expectNoFailure(outcome);
        EXPECT_EQ(tries, c.tries);
        EXPECT_EQ(refreshes, c.refreshes);
        EXPECT_EQ(preparations, c.preparations);
        std::vector<std::string> messages;
        for (const auto& event : bed.output.events())
            if (event["event"] == "status" && event["code"] == "waiting_for_hid_service")
                messages.push_back(event["message"]);
        ASSERT_EQ(messages.size(), static_cast<std::size_t>(c.statuses));
        for (std::size_t i = 0; i < messages.size(); ++i)
            EXPECT_EQ(messages[i], "Waiting for the Personalized DDI to publish Universal HID; retry " +
                                       std::to_string(i + 1) + "/11");
        if (!c.code) {
            EXPECT_FALSE(failure);
        } else {
            ASSERT_TRUE(failure);
            try {
                std::rethrow_exception(failure);
            } catch (const bridge::BridgePrerequisiteError& error) {
                EXPECT_EQ(error.code(), *c.code);
            } catch (...) {
                ADD_FAILURE() << "not a prerequisite failure";
            }
        }
    }
}

} // namespace
