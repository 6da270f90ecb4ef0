// The program in its session mode against the simulated usbmuxd: it announces the connection,
// settles the capture mux (no phone on a USB bus here), opens the phone's lockdown and ends
// with the failure of the stretch after it, then "terminated".
#include "BridgeProcessRun.h"
#include "LockdownBed.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The phone is not paired, so there is no lockdown session: the developer-image check after
// lockdown cannot start the image mounter.
TEST(SessionModeProcess, ReachesLockdownThenEndsAtTheImageMounterWithoutASession)
{
    tavrin::test::LockdownBed bed;
    bed.usbmuxd.addPhone(tavrin::test::unpairedPhone());
    const auto run = tavrin::test::runBridgeWithInputOpen({"--usb", "--udid", tavrin::test::kBedUdid},
                                                          std::chrono::seconds(30));
    ASSERT_TRUE(run.ended) << "UsbTouchBridge did not end its session within 30 s";
    const std::string& output = run.output;
    std::vector<nlohmann::json> events;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        events.push_back(nlohmann::json::parse(line));
    ASSERT_GE(events.size(), 3U) << output;
    EXPECT_EQ(events.front()["code"], "connecting_device") << output;
    EXPECT_EQ(events.front()["message"], "正在建立USB设备会话");
    bool connected = false;
    for (const auto& event : events)
        connected = connected || event.value("step", "") == "lockdown_connected";
    EXPECT_TRUE(connected) << output;
    const auto& error = events[events.size() - 2];
    EXPECT_EQ(error["event"], "error") << output;
    EXPECT_EQ(error["code"], "developer_image_service_unavailable") << output;
    EXPECT_EQ(error["cause_type"], "LockdownError") << output;
    EXPECT_EQ(events.back()["code"], "terminated") << output;
    EXPECT_EQ(bed.usbmuxd.counters().tunnelsOpened, 1U);
    EXPECT_TRUE(bed.usbmuxd.waitUntilIdle(5000)) << "the lockdown connection closed within 5 s";
}

} // namespace
