// The runner started the program's own way against the simulated phone's testmanagerd and
// process control: the calls in their order, the runner serving once its test plan starts, and
// each way the start fails ending the backend with "wda_launch_failed" and its cause.
#include "WdaBed.h"

#include <gtest/gtest.h>

namespace {

using tavrin::sim::SimXcTestState;
using tavrin::test::WdaBed;
using tavrin::test::wdaFailure;

constexpr char kLaunchFailed[] = "wda_launch_failed: WDA 启动失败；请检查签名、设备授权及 iOS 16 版本兼容性。";

// The message of the failure's cause, when it has one.
std::string causeOf(const tavrin::test::LoopOutcome& outcome)
{
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const bridge::BridgeFailure& failure) {
        if (!failure.cause())
            return "";
        try {
            std::rethrow_exception(failure.cause());
        } catch (const std::exception& cause) {
            return cause.what();
        }
    } catch (...) {
    }
    return "";
}

TEST(WdaXcTestStart, TheRunnerIsLaunchedForItsTestSessionAndServesOnceItsPlanStarts)
{
    WdaBed bed;
    bed.startThroughXcTest();
    const auto outcome = bed.run();
    EXPECT_EQ(wdaFailure(outcome), "");
    EXPECT_EQ(bed.xctest->faultSoFar(), "");
    const std::vector<std::string> expected = {
        "testmanagerd: _notifyOfPublishedCapabilities:",
        "testmanagerd: _requestChannelWithCode:identifier:",
        "testmanagerd: _IDE_initiateSessionWithIdentifier:forClient:atPath:protocolVersion:",
        "processcontrol: _notifyOfPublishedCapabilities:",
        "processcontrol: _requestChannelWithCode:identifier:",
        "processcontrol: launchSuspendedProcessWithDevicePath:bundleIdentifier:environment:arguments:options:",
        "testmanagerd: _notifyOfPublishedCapabilities:",
        "testmanagerd: _requestChannelWithCode:identifier:",
        "testmanagerd: _IDE_initiateControlSessionWithProtocolVersion:",
        "testmanagerd: _IDE_authorizeTestSessionWithProcessID:",
        "testmanagerd: _IDE_startExecutingTestPlanWithProtocolVersion:",
    };
    EXPECT_EQ(bed.xctest->callsSoFar(), expected);
    EXPECT_EQ(bed.xctest->launchedBundle, tavrin::sim::runnerApplication().bundleId);
    const auto events = bed.events();
    ASSERT_GE(events.size(), 2U);
    EXPECT_EQ(events[0]["code"], "wda_starting");
    EXPECT_EQ(events[1]["event"], "ready");
    const auto requests = bed.runner->snapshot();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().method, "DELETE") << "the session is closed at the end";
}

TEST(WdaXcTestStart, EachFailedStartEndsWithLaunchFailedAndItsCause)
{
    struct Row {
        SimXcTestState::Launch launch;
        std::string cause;
    };
    const std::vector<Row> rows = {
        {SimXcTestState::Launch::Refused,
         "launchSuspendedProcessWithDevicePath:bundleIdentifier:environment:arguments:options: failed: "
         "The request to open the runner failed: it is not signed for this phone"},
        {SimXcTestState::Launch::ExitsAtStart, "XCTest runner exited before readiness"},
        {SimXcTestState::Launch::NeverReady, "WDA did not start within 45 seconds"},
    };
    for (const Row& row : rows) {
        WdaBed bed;
        bed.startThroughXcTest(row.launch);
        const auto outcome = bed.run();
        EXPECT_EQ(wdaFailure(outcome), kLaunchFailed) << row.cause;
        EXPECT_EQ(causeOf(outcome), row.cause);
        EXPECT_EQ(bed.xctest->faultSoFar(), "") << row.cause;
        EXPECT_FALSE(bed.runner->running) << row.cause;
    }
}

TEST(WdaXcTestStart, ARunnerThatExitsWhileServingStopsTheBackend)
{
    WdaBed bed;
    bed.startThroughXcTest();
    bed.xctest->exitAfter = std::chrono::milliseconds(400);
    const auto outcome = bed.run(false);
    EXPECT_EQ(wdaFailure(outcome), "wda_runner_stopped: 该手机的 WDA 测试进程已退出，请重试控制。");
}

} // namespace
