/*
 * Tests the observer on two levels. Some tests push samples or text lines straight into it and
 * query chosen times; others start the scripted bridge as a child process and watch the relay
 * variable and the orientation it yields. For the latter a BridgeScript has to exist before
 * start(), because the child reads its script from the environment. Queries use steady-clock
 * nanoseconds, the same time base that the observer uses for incoming lines.
 */
#include "capture/UsbOrientationObserver.h"
#include "platform/environment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace {

using capture::UsbOrientationObserver;
constexpr std::int64_t kMs = 1'000'000;
constexpr const char* kUdid = "00008110-001a2b3c4d5e6f70";
constexpr const char* kVariable = "TAVRIN_CAPTURE_MUX_00008110001A2B3C4D5E6F70";

// handleLine() takes no time argument and stamps the sample itself, so a query must use the same
// clock and unit to fall within the sample's second.
std::int64_t steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One script for the stand-in bridge, for the length of a test.
struct BridgeScript {
    explicit BridgeScript(const std::string& lines)
    {
        platform::env::set("TAVRIN_TEST_BRIDGE_LINES", lines);
        platform::env::set("TAVRIN_TEST_BRIDGE_ARGS", (folder.path() / "args").string());
        // Cleared because a value left from elsewhere would make the observer treat the variable
        // as not its own.
        platform::env::unset(kVariable);
    }
    ~BridgeScript()
    {
        platform::env::unset("TAVRIN_TEST_BRIDGE_LINES");
        platform::env::unset("TAVRIN_TEST_BRIDGE_ARGS");
        platform::env::unset(kVariable);
    }
    // Gives an empty string when the file does not exist, which is how a test can tell that the
    // bridge was never started.
    std::string arguments() const
    {
        std::ifstream in(folder.path() / "args");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    tavrin::test::TempDir folder;
};

TEST(CaptureMuxVariable, IsNamedAfterTheUdidWithoutHyphensInUpperCase)
{
    EXPECT_EQ(capture::captureMuxVariableName(kUdid), kVariable);
    EXPECT_EQ(capture::captureMuxVariableName("abcdef0123456789abcdef0123456789abcdef01"),
              "TAVRIN_CAPTURE_MUX_ABCDEF0123456789ABCDEF0123456789ABCDEF01");
    EXPECT_FALSE(capture::captureMuxVariableName("00008110-00g"));
    EXPECT_FALSE(capture::captureMuxVariableName(""));
    // Nothing is left once the hyphens are removed, so there is no name to build.
    EXPECT_FALSE(capture::captureMuxVariableName("---"));
}

TEST(UsbOrientationObserver, SamplesStayCurrentForOneSecond)
{
    UsbOrientationObserver observer;
    const std::int64_t t = 10'000 * kMs;
    observer.pushOrientation(4, t);
    EXPECT_EQ(observer.orientationAt(t + 500 * kMs), 1u);
    // A sample is still current at an age of exactly one second.
    EXPECT_EQ(observer.orientationAt(t + 1000 * kMs), 1u);
    EXPECT_FALSE(observer.orientationAt(t + 1200 * kMs));
    // A sample does not answer for times before it, not even by one nanosecond.
    EXPECT_FALSE(observer.orientationAt(t - 1));
    observer.pushOrientation(2, t + 100 * kMs);
    // The newer sample, at 100 ms, must not hide the older one: a query takes the newest sample
    // that is not later than the time asked for.
    EXPECT_EQ(observer.orientationAt(t + 50 * kMs), 1u);
    EXPECT_EQ(observer.orientationAt(t + 150 * kMs), 2u);
    // Older than the newest: dropped.
    observer.pushOrientation(3, t + 10 * kMs);
    EXPECT_EQ(observer.orientationAt(t + 150 * kMs), 2u);
}

TEST(UsbOrientationObserver, MapsSpringBoardOrientationsToQuarterTurns)
{
    // Pairs of raw value and quarter turns. The order is not numeric: 2 is a half turn, while 3
    // gives three quarter turns and 4 gives one.
    const std::pair<std::uint32_t, std::uint32_t> mapping[] = {{1, 0}, {2, 2}, {3, 3}, {4, 1}};
    for (const auto& [springBoard, turns] : mapping) {
        UsbOrientationObserver observer;
        observer.pushOrientation(springBoard, 5 * kMs);
        EXPECT_EQ(observer.orientationAt(5 * kMs), turns) << springBoard;
    }
}

TEST(UsbOrientationObserver, KeepsTheNewest128Samples)
{
    UsbOrientationObserver observer;
    for (std::int64_t i = 0; i < 200; ++i)
        observer.pushOrientation(1, (i + 1) * kMs);
    // The samples lie at 1 to 200 ms, so the newest 128 start at 73 ms. At 72 ms no kept sample is
    // old enough to answer.
    EXPECT_FALSE(observer.orientationAt(72 * kMs));
    // Raw value 1 means zero turns, so a present 0 has to be told apart from no answer.
    EXPECT_EQ(observer.orientationAt(73 * kMs), 0u);
}

TEST(UsbOrientationObserver, IgnoresBadLinesAndForgetsOnUnavailable)
{
    // A valid line has one space and then a plain number from 1 to 4. 4294967299 is 2^32 + 3 and
    // would pass as 3 if the number wrapped to 32 bits.
    const char* ignored[] = {"IM_ORIENTATION 0", "IM_ORIENTATION 5", "IM_ORIENTATION 3x", "IM_ORIENTATION  3",
                             "IM_ORIENTATION ", "IM_ORIENTATION -3", "IM_ORIENTATION +3", "IM_ORIENTATION 4294967299",
                             "im_orientation 3", "IM_ORIENTATION3", "IM_ORIENTATION_UNAVAILABLEX",
                             R"({"event":"capture_mux_fallback"})"};
    for (const char* line : ignored) {
        UsbOrientationObserver observer;
        observer.handleLine(line);
        EXPECT_FALSE(observer.orientationAt(steadyNow())) << line;
    }
    UsbOrientationObserver observer;
    observer.handleLine("IM_ORIENTATION 3");
    EXPECT_EQ(observer.orientationAt(steadyNow()), 3u);
    // Drops the sample at once, long before its second has passed.
    observer.handleLine("IM_ORIENTATION_UNAVAILABLE");
    EXPECT_FALSE(observer.orientationAt(steadyNow()));
}

TEST(UsbOrientationObserver, StartsTheBridgeAndPublishesItsRelay)
{
    // 0 and 65536 are not usable ports, so 40123 is the one to publish. The last orientation is
    // repeated every 0.1 s, which keeps it current for as long as the test looks.
    BridgeScript script("IM_MUX 0|IM_MUX 65536|IM_MUX 40123|IM_ORIENTATION 3\r|IM_ORIENTATION 4|@repeat");
    UsbOrientationObserver observer;
    ASSERT_TRUE(observer.start(kUdid, {}));
    EXPECT_EQ(platform::env::get(kVariable), "127.0.0.1:40123");
    EXPECT_EQ(script.arguments(), std::string("--observe-orientation\n--usb\n--udid\n") + kUdid + "\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // start() can return on the first orientation, before the line with 4 has been printed, so the
    // test polls until one quarter turn shows up or 5 s have passed.
    while (observer.orientationAt(steadyNow()) != 1u && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_EQ(observer.orientationAt(steadyNow()), 1u);
    observer.stop();
    EXPECT_FALSE(platform::env::isDefined(kVariable));
    // The last sample is probably less than a second old, so stop() has to discard it and not
    // leave it to expire.
    EXPECT_FALSE(observer.orientationAt(steadyNow()));
}

TEST(UsbOrientationObserver, LeavesAVariableItDidNotSet)
{
    {
        BridgeScript script("IM_MUX 40123|IM_ORIENTATION 1|@repeat");
        // Set after the script object, whose constructor clears it. The value equals what the
        // observer would publish, so comparing texts in stop() is not enough: the observer must
        // remember whether it set the variable.
        platform::env::set(kVariable, "127.0.0.1:40123");
        UsbOrientationObserver observer;
        ASSERT_TRUE(observer.start(kUdid, {}));
        observer.stop();
        EXPECT_EQ(platform::env::get(kVariable), "127.0.0.1:40123");
    }
    {
        BridgeScript script("IM_MUX 40123|IM_ORIENTATION 1|@repeat");
        UsbOrientationObserver observer;
        ASSERT_TRUE(observer.start(kUdid, {}));
        // Here the observer did publish its relay, but another value has replaced it since. stop()
        // must remove its own value and no other.
        platform::env::set(kVariable, "127.0.0.1:5555");
        observer.stop();
        EXPECT_EQ(platform::env::get(kVariable), "127.0.0.1:5555");
    }
}

TEST(UsbOrientationObserver, FailsWithoutACurrentOrientation)
{
    {
        BridgeScript script("IM_ORIENTATION_UNAVAILABLE|@exit 1");
        UsbOrientationObserver observer;
        EXPECT_FALSE(observer.start(kUdid, {}));
    }
    {
        BridgeScript script("IM_MUX 40123");
        UsbOrientationObserver observer;
        std::stop_source stop;
        // Stop is requested before the start, and the script never gives an orientation, so
        // start() has to return on the token. The relay must not stay published after that.
        stop.request_stop();
        EXPECT_FALSE(observer.start(kUdid, stop.get_token()));
        EXPECT_FALSE(platform::env::isDefined(kVariable));
    }
    {
        BridgeScript script("IM_ORIENTATION 1|@repeat");
        UsbOrientationObserver observer;
        EXPECT_FALSE(observer.start("00008110-00g", {}));
        // The identifier was refused before a process was launched, so no arguments were recorded.
        EXPECT_EQ(script.arguments(), "");
    }
}

TEST(UsbOrientationObserver, OrientationStopsBeingCurrentWhenTheLinesStop)
{
    // The bridge prints one orientation and then stays alive in silence, so the sample has to
    // expire by age and not because the process ended.
    BridgeScript script("IM_ORIENTATION 2");
    UsbOrientationObserver observer;
    ASSERT_TRUE(observer.start(kUdid, {}));
    const std::int64_t started = steadyNow();
    EXPECT_EQ(observer.orientationAt(started), 2u);
    // Asks about a later time in place of waiting. The sample arrived before `started`, so its age
    // here is more than 1.1 s.
    EXPECT_FALSE(observer.orientationAt(started + 1100 * kMs));
}

} // namespace
