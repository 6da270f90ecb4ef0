// The workbench's start-up as a process, through the probe module: single instance, the runtime
// folder's checks, the command line's debugger option, quitting on a termination request, and
// what the QML finds with and without the core.
#include "StartupRun.h"

#include "support/ChildProgram.h"
#include "support/GreyRampPictures.h"
#include "support/LineReader.h"
#include "support/ProcessReaper.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <fstream>
#include <thread>

using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

const std::string probe = TAVRIN_STARTUP_PROBE;
const std::string probeWithoutMain = TAVRIN_STARTUP_PROBE_WITHOUT_MAIN;
const std::string mutexMessage = "Could not create the Tavrin instance mutex (system error ";
const std::string debuggerWarning = "QML debugger 'block' removed; startup no longer waits for a debugger";
const std::string debuggerRecord = "程序: 已移除 QML 调试参数中的 block，启动不再等待调试器连接";
const std::string forcedRecord = "退出诊断: event=shutdown_forced";

// A loopback port nobody listens on right now, for the debug service to open.
int freeLoopbackPort()
{
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(handle);
    return port;
}

bool lockHeldByOther(const std::filesystem::path& lockFile)
{
    const int handle = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    if (handle < 0)
        return false;
    const bool held = ::flock(handle, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(handle);
    return held;
}

std::string lineAfter(const StartupRun& run, const std::string& prefix)
{
    for (const std::string& line : run.lines()) {
        const auto at = line.find(prefix);
        if (at != std::string::npos)
            return line.substr(at + prefix.size());
    }
    return "<no line " + prefix + ">";
}

std::ptrdiff_t indexOf(const StartupRun& run, const std::string& text)
{
    const auto& lines = run.lines();
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.find(text) != std::string::npos; });
    return found == lines.end() ? -1 : found - lines.begin();
}

struct Published {
    const char* name;
    const char* className;
};

const Published publishedObjects[] = {
    {"settingsBackend", "AppSettings"},
    {"devicesBackend", "DeviceModel"},
    {"deviceProfilesBackend", "DeviceProfileStore"},
    {"appShutdownBackend", "AppShutdownController"},
    {"deviceGroupsBackend", "DeviceGroupStore"},
    {"panelsBackend", "PanelController"},
    {"windowManagementBackend", "WindowManagementController"},
    {"deviceActionsBackend", "DeviceActionsController"},
    {"keyMappingsBackend", "KeyMappingController"},
    {"mediaOutputBackend", "MediaOutputController"},
    {"audioSettingsBackend", "AudioSettingsController"},
    {"localApiBackend", "LocalApiController"},
    {"usbDiscoveryBackend", "UsbDeviceDiscovery"},
    {"usbDriversBackend", "UsbDriverManager"},
    {"usbDriverInventoryBackend", "UsbDriverInventory"},
    {"usbPreflightBackend", "UsbProjectionPreflight"},
    {"usbControlBackend", "UsbControlController"},
    {"synchronizedControlBackend", "SynchronizedControlController"},
    {"usbProjectionBackend", "UsbProjectionController"},
    {"usbWorkflowBackend", "UsbConnectionCoordinator"},
    {"screenshotBackend", "ScreenshotController"},
    {"localConfigBackend", "LocalConfigStore"},
    {"logsBackend", "LogController"},
};

void expectEveryObjectPublished(const StartupRun& run)
{
    for (const Published& object : publishedObjects)
        EXPECT_EQ(run.count(std::string("probe: ") + object.name + "=" + object.className), 1)
            << object.name << " as seen by the QML:\n" << run.output();
    // The provider answers: an unknown frame is its empty answer, not a missing provider.
    EXPECT_EQ(run.count("Failed to get image from provider: image://usbframe/probe?v=1"), 1) << run.output();
    EXPECT_EQ(run.count("Invalid image provider"), 0) << run.output();
}

} // namespace

TEST(StartupProcess, WithoutTheCoreEveryObjectAndTheFrameProviderReachTheQml)
{
    StartupHome home;
    StartupRun run(home, probe, {});
    EXPECT_EQ(run.finish(), 0) << run.output();
    expectEveryObjectPublished(run);
    // Started on the first turn of the event loop, after the main file was loaded.
    EXPECT_EQ(lineAfter(run, "probe: wireless-at-load="), "");
    EXPECT_LT(indexOf(run, "probe: ready"), indexOf(run, "probe: wireless-status=缺少 AirPlay 接收组件。"));
    const std::string log = readFile(home.logFile());
    EXPECT_EQ(countOccurrences(log, "程序: 未找到 libTavrin.Core.so"), 1) << log;
    EXPECT_EQ(countOccurrences(log, "投屏核心已加载"), 0) << log;
    EXPECT_EQ(countOccurrences(log, forcedRecord), 1) << log;
}

TEST(StartupProcess, WithTheCoreTheWirelessReceiverStartsOnceAfterTheMainQml)
{
    StartupHome home;
    const auto hostDirectory = home.path() / "host";
    std::filesystem::create_directories(hostDirectory);
    StartupRun run(home, probe, {"--probe-stay"},
                   {"TAVRIN_RUNTIME_DIR=" TAVRIN_STARTUP_CORE_RUNTIME, "TAVRIN_SIM_HOST_DIR=" + hostDirectory.string(),
                    "TAVRIN_SIM_HOST_SCENARIO=idle"});
    ASSERT_TRUE(run.waitForLine("probe: wireless-status=")) << "the wireless status after the load:\n" << run.output();
    expectEveryObjectPublished(run);
    EXPECT_EQ(lineAfter(run, "probe: wireless-at-load="), "");
    EXPECT_LT(indexOf(run, "probe: ready"), indexOf(run, "probe: wireless-status=正在启动 Tavrin 接收器…"))
        << run.output();
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(hostDirectory / "starts.txt"); }, 20s))
        << "the simulated wireless host's start record";
    EXPECT_TRUE(waitUntil([&] { return readFile(home.logFile()).find("程序: 投屏核心已加载") != std::string::npos; }, 20s))
        << "the core's record in the log:\n" << readFile(home.logFile());
    // Two poll ticks later the receiver has still been started only once.
    std::this_thread::sleep_for(1600ms);
    EXPECT_EQ(countOccurrences(readFile(hostDirectory / "starts.txt"), "started"), 1);
    run.process().terminate();
    EXPECT_EQ(run.finish(), 0) << run.output();
}

TEST(StartupProcess, ASecondStartEndsAtOnceSilentlyAndWritesNothing)
{
    StartupHome home;
    StartupRun first(home, probe, {"--probe-stay"});
    ASSERT_TRUE(first.waitForLine("probe: ready")) << "the first instance's probe:\n" << first.output();
    StartupRun second(home, probe, {});
    EXPECT_EQ(second.finish(10s), 0);
    EXPECT_EQ(second.output(), "");
    // Each start writes these once; the first instance goes on writing its own records.
    const std::string log = readFile(home.logFile());
    EXPECT_EQ(countOccurrences(log, "程序: 未找到 libTavrin.Core.so"), 1) << log;
    EXPECT_EQ(countOccurrences(log, "USB: "), 1) << log;
    EXPECT_EQ(first.process().wait(0ms).outcome, platform::process::WaitResult::Outcome::TimedOut)
        << "the first instance is left alone";

    first.process().terminate();
    EXPECT_EQ(first.finish(), 0) << first.output();
}

TEST(StartupProcess, ALockHeldByUtilLinuxFlockKeepsTheStartSilent)
{
    StartupHome home;
    std::filesystem::create_directory(home.runtimeDirectory() / "tavrin");
    std::filesystem::permissions(home.runtimeDirectory() / "tavrin", std::filesystem::perms::owner_all);
    const auto flockProgram = findProgram("flock");
    ASSERT_TRUE(flockProgram) << "util-linux flock";
    platform::process::LaunchOptions options;
    options.program = *flockProgram;
    options.arguments = {"--no-fork", home.lockFile().string(), "sleep", "60"};
    auto holder = platform::process::spawn(options);
    ASSERT_TRUE(waitUntil([&] { return lockHeldByOther(home.lockFile()); }, 20s)) << "flock taking the lock";

    StartupRun run(home, probe, {});
    EXPECT_EQ(run.finish(10s), 0);
    EXPECT_EQ(run.output(), "");
    EXPECT_FALSE(std::filesystem::exists(home.logFile()));
    const auto ended = endChild(holder.get());
    EXPECT_NE(ended.how, Ending::How::Lost) << describe(ended);
}

TEST(StartupProcess, ARuntimeFolderOthersControlEndsWithTheMessageAndCode1)
{
    struct Case {
        const char* what;
        void (*prepare)(const StartupHome& home);
    };
    const Case cases[] = {
        {"a link to another folder",
         [](const StartupHome& home) {
             std::filesystem::create_directory(home.path() / "elsewhere");
             std::filesystem::create_directory_symlink(home.path() / "elsewhere", home.runtimeDirectory() / "tavrin");
         }},
        {"a folder of another user",
         [](const StartupHome& home) {
             const auto folder = home.runtimeDirectory() / "tavrin";
             std::filesystem::create_directory(folder);
             std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "a folder of another user" && ::geteuid() != 0) {
            std::printf("skipped: %s needs root to hand a folder to another user\n", c.what);
            continue;
        }
        StartupHome home;
        c.prepare(home);
        StartupRun run(home, probe, {});
        EXPECT_EQ(run.finish(10s), 1) << run.output();
        EXPECT_EQ(run.count(mutexMessage), 1) << run.output();
        EXPECT_FALSE(std::filesystem::exists(home.logFile()));
    }
}

TEST(StartupProcess, AfterTheGuiIsKilledAStartSucceedsWhileItsChildStillRuns)
{
    // The orphaned child comes to this process, so the test can end and reap it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    StartupHome home;
    const auto pidFile = home.path() / "child.pid";
    int childPid = -1;
    {
        StartupRun gui(home, probe, {"--probe-stay"}, {"TAVRIN_PROBE_CHILD_PID_FILE=" + pidFile.string()});
        ASSERT_TRUE(gui.waitForLine("probe: ready")) << gui.output();
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(pidFile); }, 20s)) << "the child's pid file";
        std::ifstream(pidFile) >> childPid;
        gui.process().kill();
        EXPECT_EQ(gui.finish(), -1000 - SIGKILL);
    }
    ASSERT_GT(childPid, 0);
    EXPECT_EQ(::kill(childPid, 0), 0) << "the child outlives the GUI";

    StartupRun next(home, probe, {});
    EXPECT_EQ(next.finish(), 0) << next.output();
    EXPECT_EQ(next.count("probe: ready"), 1) << "the next start runs rather than meeting a held lock:\n"
                                             << next.output();
    const auto ended = endChild(childPid);
    EXPECT_EQ(ended.how, Ending::How::EndedWhenAsked) << describe(ended);
}

TEST(StartupProcess, AModuleWithoutItsMainFileEndsWithCode1AfterTheWarning)
{
    StartupHome home;
    StartupRun broken(home, probeWithoutMain, {});
    EXPECT_EQ(broken.finish(), 1) << broken.output();
    EXPECT_EQ(broken.count("QML engine produced no root objects; check the qrc module and QML errors above"), 1)
        << broken.output();
    EXPECT_EQ(broken.count("QML root object creation failed"), 0) << broken.output();
    // The lock went with the process.
    StartupRun next(home, probe, {});
    EXPECT_EQ(next.finish(), 0) << next.output();
    EXPECT_EQ(next.count("probe: ready"), 1) << next.output();
}

TEST(StartupProcess, TheDebuggerBlockIsRemovedFromWhatTheApplicationReceives)
{
    struct Case {
        std::vector<std::string> arguments;
        // The option as Qt took it (its "Ignoring" notice names it; empty: Qt saw no option), and
        // what was left for the program.
        std::string optionReceived;
        std::string argumentsLeft;
        int warnings;
        int records;
    };
    const Case cases[] = {
        {{"-qmljsdebugger=port:1234,block"}, "-qmljsdebugger=port:1234", "[]", 1, 1},
        // Qt takes the bare option without a word.
        {{"-qmljsdebugger=Block"}, "", "[]", 1, 1},
        {{"-qmljsdebugger=port:1234,,block,services:DebugMessages"}, "-qmljsdebugger=port:1234,services:DebugMessages",
         "[]", 1, 1},
        {{"-qmljsdebugger=port:1234,,blocking"}, "-qmljsdebugger=port:1234,,blocking", "[]", 0, 0},
        {{"-QMLjsdebugger=block"}, "", R"(["-QMLjsdebugger=block"])", 0, 0},
        // Without the '=' the option is Qt's as written: Qt reads the next argument as its value.
        {{"-qmljsdebugger", "port:1234,block"}, "-qmljsdebugger=port:1234,block", "[]", 0, 0},
        // Qt keeps the last of two options; both lose their "block".
        {{"-qmljsdebugger=BLOCK,port:1", "-qmljsdebugger=port:2,bLoCk"}, "-qmljsdebugger=port:2", "[]", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        StartupHome home;
        StartupRun run(home, probe, c.arguments);
        EXPECT_EQ(run.finish(), 0) << run.output();
        const std::string notice = lineAfter(run, "QML Debugger: Ignoring \"");
        EXPECT_EQ(c.optionReceived.empty() ? std::string("<none>")
                                           : c.optionReceived + "\". Debugging has not been enabled.",
                  notice.rfind("<no line", 0) == 0 ? std::string("<none>") : notice)
            << run.output();
        EXPECT_EQ(lineAfter(run, "probe: arguments="), c.argumentsLeft);
        EXPECT_EQ(run.count(debuggerWarning), c.warnings);
        EXPECT_EQ(countOccurrences(readFile(home.logFile()), debuggerRecord), c.records);
    }
}

TEST(StartupProcess, ATerminationShortlyAfterASettingsChangeKeepsTheChange)
{
    StartupHome home;
    StartupRun run(home, probe, {"--probe-change-settings"});
    ASSERT_TRUE(run.waitForLine("probe: changed")) << run.output();
    // Inside the 300 ms the configuration waits before it saves.
    std::this_thread::sleep_for(100ms);
    run.process().terminate();
    EXPECT_EQ(run.finish(), 0) << run.output();
    const auto saved = runChildProgram({findProgram("jq").value_or("jq").string(), "-c",
                                        "[.version, .display.groupSize, .appearance.darkMode]",
                                        home.configFile().string()},
                                       30s);
    EXPECT_EQ(saved.output, "[1,720,true]\n");
    EXPECT_EQ(countOccurrences(readFile(home.logFile()), forcedRecord), 1) << readFile(home.logFile());
}

TEST(StartupProcess, WithADebugServiceTheBlockingOptionNoLongerWaits)
{
    StartupHome home;
    const int port = freeLoopbackPort();
    ASSERT_GT(port, 0);
    // On loopback only, at a port of its own.
    StartupRun run(home, TAVRIN_STARTUP_PROBE_DEBUGGABLE,
                   {"-qmljsdebugger=port:" + std::to_string(port) + ",host:127.0.0.1,block"});
    // With "block" the service would hold the start until a debugger connects; none ever does.
    EXPECT_TRUE(run.waitForLine("probe: ready", 30s)) << "the probe without a debugger:\n" << run.output();
    EXPECT_EQ(run.finish(), 0) << run.output();
    EXPECT_EQ(run.count("QML Debugger: Waiting for connection on port " + std::to_string(port)), 1) << run.output();
    EXPECT_EQ(run.count(debuggerWarning), 1);
}

TEST(StartupProcess, WithTheCoreASendersPictureReachesTheViewsThroughTheProvider)
{
    StartupHome home;
    const auto hostDirectory = home.path() / "host";
    std::filesystem::create_directories(hostDirectory);
    writeGreyRampPictures(hostDirectory / "frames.yuv", 64, 48, 4);
    std::ofstream(hostDirectory / "frames.size") << "64 48\n";
    StartupRun run(home, probe, {"--probe-stay"},
                   {"TAVRIN_RUNTIME_DIR=" TAVRIN_STARTUP_CORE_RUNTIME, "TAVRIN_SIM_HOST_DIR=" + hostDirectory.string(),
                    "TAVRIN_SIM_HOST_SCENARIO=mirror"});
    ASSERT_TRUE(run.waitForLine("probe: live-frame=", 60s)) << "the sender's first picture:\n" << run.output();
    EXPECT_EQ(lineAfter(run, "probe: live-frame="), "1 64x48") << run.output();
    // A while of the sender's sound and the session's polling, then the quit.
    std::this_thread::sleep_for(1s);
    run.process().terminate();
    EXPECT_EQ(run.finish(), 0) << run.output();
}

TEST(StartupProcess, EveryTerminationRequestQuitsLikeTheWindowDoes)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        StartupHome home;
        StartupRun run(home, probe, {"--probe-stay"});
        ASSERT_TRUE(run.waitForLine("probe: ready")) << run.output();
        ASSERT_EQ(::kill(run.process().pid(), number), 0);
        EXPECT_EQ(run.finish(), 0) << run.output();
        EXPECT_EQ(countOccurrences(readFile(home.logFile()), forcedRecord), 1) << readFile(home.logFile());
    }
}
