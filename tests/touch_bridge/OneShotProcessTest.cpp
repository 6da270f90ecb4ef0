// The program's one-shot modes as the GUI and the core run them: the setup check's one ASCII
// line with CRLF and exit 0, the Wi-Fi sync mode's events with the value libimobiledevice's
// ideviceinfo then reads, and the orientation observer that cannot start.
#include "BridgeProcessRun.h"
#include "LockdownBed.h"

#include "session/LockdownConnect.h"

#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using tavrin::test::kBedUdid;
using tavrin::test::LockdownBed;
using tavrin::test::runChildProgram;

// The lines of the output that are JSON objects (standard error carries log lines too).
std::vector<std::string> jsonLines(const std::string& output)
{
    std::vector<std::string> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("{"))
            found.push_back(line);
    }
    return found;
}

void pairWithBridgeClient(LockdownBed& bed)
{
    const auto outcome = bed.run([](bridge::BridgeChannel&) -> asio::awaitable<void> {
        auto client = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB", true, std::chrono::seconds(5));
        co_await client->close();
    });
    tavrin::test::expectNoFailure(outcome);
}

TEST(OneShotProcess, SetupCheckPrintsOneAsciiLineWithCrlfAndExitsZero)
{
    struct Row {
        bool paired;
        std::string expected;
    };
    for (const Row& row : {Row{false, "{\"state\":\"Incomplete\",\"code\":\"apple_device_not_trusted\",\"failure_stage\":"
                                      "\"validate_saved_pairing\",\"developer_mode_query\":\"not_run\"}\r\n"},
                           Row{true, std::string("{\"state\":\"Completed\",\"udid\":\"") + kBedUdid
                                         + "\",\"developer_mode_query\":\"enabled\"}\r\n"}}) {
        LockdownBed bed;
        bed.usbmuxd.addPhone(tavrin::test::unpairedPhone());
        if (row.paired)
            pairWithBridgeClient(bed);
        const auto result = runChildProgram({TAVRIN_TOUCH_BRIDGE_PATH, "--check-setup", "--udid", kBedUdid},
                                            std::chrono::seconds(60));
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find(row.expected), std::string::npos) << result.output;
        EXPECT_TRUE(bed.usbmuxd.waitUntilIdle(5000)) << "the check's lockdown closed within 5 s";
    }
}

TEST(OneShotProcess, WifiSyncTurnsOnWhatIdeviceinfoThenReads)
{
    const auto ideviceinfo = tavrin::test::findProgram("ideviceinfo");
    if (!ideviceinfo)
        GTEST_SKIP() << "libimobiledevice-utils is not installed";
    LockdownBed bed;
    bed.usbmuxd.addPhone(tavrin::test::unpairedPhone());
    pairWithBridgeClient(bed);
    const std::vector<std::string> query{ideviceinfo->string(), "-u", kBedUdid, "-q",
                                         "com.apple.mobile.wireless_lockdown", "-k", "EnableWifiConnections"};
    EXPECT_NE(runChildProgram(query, std::chrono::seconds(60)).output, "true\n") << "Wi-Fi sync starts off";

    for (const bool changed : {true, false}) {
        const auto result = runChildProgram({TAVRIN_TOUCH_BRIDGE_PATH, "--enable-wifi-sync", "--udid", kBedUdid},
                                            std::chrono::seconds(60));
        EXPECT_EQ(result.exitCode, 0) << result.output;
        const auto lines = jsonLines(result.output);
        ASSERT_EQ(lines.size(), 2U) << result.output;
        EXPECT_EQ(lines[0], "{\"event\":\"status\",\"code\":\"enabling_wifi_sync\"}");
        EXPECT_EQ(lines[1], std::string("{\"event\":\"wifi_sync_enabled\",\"udid\":\"") + kBedUdid
                                + "\",\"changed\":" + (changed ? "true" : "false") + "}");
    }
    const auto read = runChildProgram(query, std::chrono::seconds(60));
    EXPECT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(read.output, "true\n");
}

TEST(OneShotProcess, WifiSyncWithoutThePhoneWritesTheErrorAndExitsOne)
{
    LockdownBed bed;
    const auto result = runChildProgram({TAVRIN_TOUCH_BRIDGE_PATH, "--enable-wifi-sync", "--udid", kBedUdid},
                                        std::chrono::seconds(60));
    EXPECT_EQ(result.exitCode, 1) << result.output;
    const auto lines = jsonLines(result.output);
    ASSERT_FALSE(lines.empty()) << result.output;
    const auto error = nlohmann::json::parse(lines.back());
    EXPECT_EQ(error["event"], "error") << result.output;
    EXPECT_EQ(error.size(), 3U) << "an error of this mode carries its code and message only: " << lines.back();
}

// Without a phone in its screen-capture configuration the observer cannot start: the unavailable
// line, exit code 1, while its input is still open.
TEST(OneShotProcess, OrientationObserverThatCannotStartPrintsUnavailableAndExitsOne)
{
    LockdownBed bed;
    const auto run = tavrin::test::runBridgeWithInputOpen({"--observe-orientation", "--usb", "--udid", kBedUdid},
                                                          std::chrono::seconds(30));
    ASSERT_TRUE(run.ended) << "the observer did not end within 30 s";
    const std::string& output = run.output;
    EXPECT_EQ(run.exitCode, 1) << output;
    EXPECT_TRUE(output.ends_with("IM_ORIENTATION_UNAVAILABLE\r\n")) << output;
    EXPECT_EQ(output.find("IM_MUX"), std::string::npos) << output;
}

} // namespace
