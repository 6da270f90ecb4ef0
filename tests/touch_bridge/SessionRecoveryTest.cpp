// How a session reports an outage: the first failure marks it recovering once, every step is a
// diagnostic with the outage's figures and a status with its fixed text; and the test hook's
// variables, of which only well-formed ones arm anything.
#include "BridgeErrors.h"
#include "session/FaultInjection.h"
#include "session/TouchSession.h"

#include "LockdownBed.h"
#include "support/ManualClock.h"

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
        co_await session._recovery_event("recovery_completed");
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
}

} // namespace
