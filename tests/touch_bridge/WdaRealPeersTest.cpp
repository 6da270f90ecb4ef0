// Independent clients of the simulated phone's WebDriverAgent side: ideviceinstaller lists the
// applications through its installation proxy, and iproxy with curl reach the stand-in runner on
// device port 8100 through usbmux (the program runs in a private network namespace, so the local
// port is its own).
#include "WdaBed.h"

#include "platform/process.h"
#include "support/ChildProgram.h"
#include "support/PrivateLoopbackNetwork.h"
#include "support/ProcessReaper.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using tavrin::test::findProgram;
using tavrin::test::runChildProgram;

TEST(WdaRealPeers, IdeviceinstallerListsTheRunnerThroughTheInstallationProxy)
{
    const auto installer = findProgram("ideviceinstaller");
    const auto idevicepair = findProgram("idevicepair");
    if (!installer || !idevicepair)
        GTEST_SKIP() << "ideviceinstaller or idevicepair is not installed";
    tavrin::test::WdaBed bed;
    // The tools keep their own pair record: they pair first, as with a new phone.
    bed.phone.paired = false;
    tavrin::sim::addInstallationProxy(bed.phone, bed.applications);
    bed.bed.usbmuxd.addPhone(bed.phone);
    const auto paired = runChildProgram({idevicepair->string(), "-u", tavrin::test::kBedUdid, "pair"},
                                        std::chrono::seconds(60));
    ASSERT_EQ(paired.exitCode, 0) << paired.output;
    const auto listed = runChildProgram({installer->string(), "-u", tavrin::test::kBedUdid, "-l", "-o", "list_all"},
                                        std::chrono::seconds(60));
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("com.example.WebDriverAgentRunner.xctrunner"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("com.example.notes"), std::string::npos) << listed.output;
}

TEST(WdaRealPeers, IproxyAndCurlReachTheRunnerOnPort8100)
{
    const auto iproxy = findProgram("iproxy");
    const auto curl = findProgram("curl");
    if (!iproxy || !curl)
        GTEST_SKIP() << "iproxy (libusbmuxd-tools) or curl is not installed";
    if (!tavrin::test::hasPrivateLoopbackNetwork())
        GTEST_SKIP() << "no private network namespace for iproxy's local port";
    tavrin::test::WdaBed bed;
    tavrin::sim::addWdaRunner(bed.phone, bed.runner);
    bed.bed.usbmuxd.addPhone(bed.phone);

    platform::process::LaunchOptions options;
    options.program = iproxy->string();
    options.arguments = {"-u", tavrin::test::kBedUdid, "18100:8100"};
    options.output = platform::process::Stream::Null;
    options.error = platform::process::Stream::Null;
    auto proxy = platform::process::spawn(options);
    tavrin::test::ChildResult status;
    // iproxy listens once it has started; curl is asked again until then, 10 s at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        status = runChildProgram({curl->string(), "-sS", "--max-time", "5", "http://127.0.0.1:18100/status"},
                                 std::chrono::seconds(10));
        if (status.exitCode == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    const auto session = runChildProgram({curl->string(), "-sS", "--max-time", "5", "-X", "POST", "-H",
                                          "Content-Type: application/json", "-d", R"({"capabilities":{"alwaysMatch":{}}})",
                                          "http://127.0.0.1:18100/session"},
                                         std::chrono::seconds(10));
    const auto ending = tavrin::test::endChild(proxy.get());
    EXPECT_NE(ending.how, tavrin::test::Ending::How::Lost) << tavrin::test::describe(ending);
    ASSERT_EQ(status.exitCode, 0) << "curl reached the runner through iproxy within 10 s: " << status.output;
    EXPECT_EQ(nlohmann::json::parse(status.output)["value"]["ready"], true) << status.output;
    ASSERT_EQ(session.exitCode, 0) << session.output;
    EXPECT_EQ(nlohmann::json::parse(session.output)["sessionId"], "5C0D7E1A-5E55-4B1D-9A11-000000000001");
    const auto requests = bed.runner->snapshot();
    ASSERT_GE(requests.size(), 2U);
    EXPECT_EQ(requests.back().body, R"({"capabilities":{"alwaysMatch":{}}})");
}

} // namespace
