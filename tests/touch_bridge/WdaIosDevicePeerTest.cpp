// appium-ios-device's XCTest client (tests/interop/iosdevice) as an independent host of the
// simulated phone's WebDriverAgent side, through the simulated usbmuxd: it looks the runner up in
// the installation proxy, writes the runner's XCTestConfiguration into the runner's container
// through house_arrest and AFC, opens testmanagerd's control and test sessions, launches the
// runner through process control naming that file, authorizes it and starts the test plan; the
// runner then answers on device port 8100. The file it wrote is read back with python3's plistlib.
#include "NodePeer.h"
#include "WdaBed.h"

#include "sim/wda/SimHouseArrest.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace {

const std::filesystem::path kIosDevicePeerFolder = TAVRIN_IOSDEVICE_PEER_DIR;

// The class of the archive's root object and its test bundle's URL, one a line, as plistlib reads
// the keyed archive.
constexpr char kReadConfiguration[] = R"(import plistlib, sys
archive = plistlib.load(open(sys.argv[1], 'rb'))
assert archive['$archiver'] == 'NSKeyedArchiver', archive['$archiver']
objects = archive['$objects']
root = objects[archive['$top']['root'].data]
print(objects[root['$class'].data]['$classname'])
url = objects[root['testBundleURL'].data]
print(objects[url['NS.relative'].data])
)";

TEST(WdaIosDevicePeer, ItsXcTestClientBringsTheRunnerUpThroughHouseArrestAndDtx)
{
    const auto python = tavrin::test::findProgram("python3");
    ASSERT_TRUE(python) << "python3 is not installed";
    tavrin::test::WdaBed bed;
    bed.runnerDown();
    bed.xctest = std::make_shared<tavrin::sim::SimXcTestState>();
    auto container = std::make_shared<tavrin::sim::SimContainer>();
    bed.xctest->runnerContainer = container;
    const tavrin::sim::SimApplication runner = tavrin::sim::runnerApplication();
    tavrin::sim::addWdaRunner(bed.phone, bed.runner);
    tavrin::sim::addInstallationProxy(bed.phone, bed.applications);
    tavrin::sim::addXcTestServices(bed.phone, bed.xctest, bed.runner);
    tavrin::sim::addHouseArrest(bed.phone, {{runner.bundleId, container}});
    bed.bed.usbmuxd.addPhone(bed.phone);
    // Its lockdown sessions use the pair record usbmuxd keeps, as with a phone paired before.
    ASSERT_FALSE(bed.pairOnce().failure);

    std::map<std::string, std::string> lines;
    for (auto& [name, value] : tavrin::test::tabbedLines(tavrin::test::runNodeScript(
             kIosDevicePeerFolder, "appium-ios-device", "xctest_start.mjs", {tavrin::test::kBedUdid, runner.bundleId})))
        lines[name] = value;
    EXPECT_EQ(bed.xctest->faultSoFar(), "");
    const auto calls = bed.xctest->callsSoFar();
    for (const char* call : {"testmanagerd: _IDE_initiateControlSessionWithProtocolVersion:",
                             "testmanagerd: _IDE_initiateSessionWithIdentifier:forClient:atPath:protocolVersion:",
                             "processcontrol: launchSuspendedProcessWithDevicePath:bundleIdentifier:environment:arguments:options:",
                             "testmanagerd: _IDE_authorizeTestSessionWithProcessID:",
                             "testmanagerd: _IDE_startExecutingTestPlanWithProtocolVersion:"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;

    ASSERT_TRUE(lines.contains("status")) << "the runner's /status through usbmux";
    EXPECT_EQ(nlohmann::json::parse(lines["status"])["value"]["ready"], true) << lines["status"];
    const auto files = container->filesSoFar();
    ASSERT_EQ(files.size(), 1U) << "one configuration in the runner's container";
    const auto& [path, bytes] = *files.begin();
    EXPECT_TRUE(path.starts_with("/tmp/WebDriverAgentRunner-") && path.ends_with(".xctestconfiguration")) << path;
    {
        std::lock_guard guard(bed.xctest->lock);
        EXPECT_EQ(bed.xctest->configurationFile, bytes) << "the runner read what was written";
    }
    tavrin::test::TempDir folder;
    std::ofstream(folder.path() / "configuration.plist", std::ios::binary) << bytes;
    std::ofstream(folder.path() / "read.py") << kReadConfiguration;
    const auto read = tavrin::test::runChildProgram(
        {python->string(), (folder.path() / "read.py").string(), (folder.path() / "configuration.plist").string()},
        std::chrono::seconds(30));
    ASSERT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(read.output, "XCTestConfiguration\nfile://" + tavrin::sim::applicationPath(runner) +
                               "/PlugIns/WebDriverAgentRunner.xctest\n");
}

} // namespace
