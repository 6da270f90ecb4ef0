// The wireless receiver through the C interface, with the simulated host started by the hub
// exactly as the real host is.
#include "TavrinCore.h"

#include "media/DecodedFrame.h"
#include "wireless/WirelessHubAccess.h"
#include "wireless/WirelessReceiverHub.h"

#include "platform/environment.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tavrin::test::TempDir;

std::u16string u16(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

std::string narrow(const char16_t* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out.push_back(static_cast<char>(*text));
    return out;
}

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

class WirelessReceiver : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(hostDir);
        std::filesystem::create_directories(temp / "run");
        platform::env::set("XDG_RUNTIME_DIR", (temp / "run").string());
        platform::env::set("TAVRIN_LOG_FILE", logFile.string());
        platform::env::set("TAVRIN_SIM_HOST_DIR", hostDir.string());
        ASSERT_EQ(im_initialize(), IM_RESULT_OK);
    }
    void TearDown() override
    {
        im_shutdown();
        for (const char* name : {"XDG_RUNTIME_DIR", "TAVRIN_LOG_FILE", "TAVRIN_SIM_HOST_DIR", "TAVRIN_SIM_HOST_SCENARIO"})
            platform::env::unset(name);
    }

    int32_t start(const std::string& scenario, uint32_t width = 1920, uint32_t height = 1080, uint32_t fps = 60)
    {
        platform::env::set("TAVRIN_SIM_HOST_SCENARIO", scenario);
        return im_wireless_receiver_start_ex(u"Tavrin Receiver", hostPath.c_str(), width, height, fps);
    }
    std::pair<int32_t, int32_t> status()
    {
        int32_t running = -1;
        int32_t ready = -1;
        EXPECT_EQ(im_wireless_receiver_get_status(&running, &ready), IM_RESULT_OK);
        return {running, ready};
    }
    std::string log() const { return fileText(logFile); }
    // The log reaches its file within a flush period.
    bool logHas(const std::string& text) const
    {
        return waitUntil([&] { return log().find(text) != std::string::npos; }, 5s);
    }
    std::string hostPid() const
    {
        const std::regex started("host_started pid=([0-9]+)");
        std::smatch match;
        std::string text;
        waitUntil([&] { text = log(); return std::regex_search(text, match, started); }, 5s);
        return std::regex_search(text, match, started) ? match[1].str() : std::string();
    }
    std::map<std::string, std::string> hostArguments() const
    {
        std::map<std::string, std::string> values;
        std::istringstream lines(fileText(hostDir / "args.txt"));
        for (std::string line; std::getline(lines, line);) {
            if (const auto eq = line.find('='); eq != std::string::npos)
                values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return values;
    }
    std::vector<MirrorAbiDeviceInfo> devices()
    {
        uint32_t count = 0;
        EXPECT_EQ(im_refresh_wireless_devices(nullptr, &count), IM_RESULT_OK);
        std::vector<MirrorAbiDeviceInfo> list(count);
        if (count > 0) {
            EXPECT_EQ(im_refresh_wireless_devices(list.data(), &count), IM_RESULT_OK);
        }
        list.resize(count);
        return list;
    }

    TempDir temp;
    std::filesystem::path hostDir = temp / "host";
    std::filesystem::path logFile = temp / "core.log";
    std::u16string hostPath = u16(TAVRIN_SIM_HOST_PATH);
};

TEST_F(WirelessReceiver, HostGetsTheExactCommandLineAndStopsOnTheStopEvent)
{
    ASSERT_EQ(start("idle", 2868, 2868, 60), IM_RESULT_OK);
    EXPECT_EQ(narrow(im_last_error()), "");
    ASSERT_TRUE(waitUntil([&] { return status().second == 1; }));
    EXPECT_EQ(status(), std::make_pair(1, 1));
    const auto args = hostArguments();
    const std::string pid = std::to_string(::getpid());
    const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    const std::string pipe = args.at("--pipe");
    const std::string prefix = "\\\\.\\pipe\\Tavrin-AirPlay-Hub-" + pid + "-";
    ASSERT_EQ(pipe.substr(0, prefix.size()), prefix);
    EXPECT_TRUE(std::regex_match(pipe.substr(prefix.size()), guid)) << pipe;
    EXPECT_EQ(args.at("--stop-event"), "Local\\Tavrin-AirPlay-Hub-Stop-" + pipe.substr(prefix.size() - pid.size() - 1));
    EXPECT_EQ(args.at("--name"), "Tavrin Receiver");
    EXPECT_EQ(args.at("--parent-pid"), pid);
    EXPECT_EQ(args.at("--width"), "2868");
    EXPECT_EQ(args.at("--height"), "2868");
    EXPECT_EQ(args.at("--fps"), "60");
    EXPECT_EQ(args.at("--mode"), "combined");
    EXPECT_EQ(args.at("--raop-port"), "5001");
    EXPECT_EQ(args.at("--airplay-port"), "7001");
    EXPECT_EQ(args.at("argc"), "21");
    EXPECT_EQ(args.at("cwd"), std::filesystem::path(TAVRIN_SIM_HOST_PATH).parent_path().string());
    EXPECT_TRUE(logHas("wireless_hub host_started pid="));
    EXPECT_TRUE(logHas("capability=2868x2868@60 mode=combined host_file=simulated_wireless_host"));
    EXPECT_TRUE(logHas("wireless_hub pipe_connected"));
    EXPECT_TRUE(logHas("airplay_host: host starting mode=combined"));

    // A second start while the host runs changes nothing, whatever the capability.
    ASSERT_EQ(start("idle", 1920, 1080, 60), IM_RESULT_OK);
    EXPECT_EQ(hostArguments().at("--pipe"), pipe);

    const auto before = std::chrono::steady_clock::now();
    im_wireless_receiver_stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2500ms); // the host honoured the event
    EXPECT_EQ(status(), std::make_pair(0, 0));
    EXPECT_TRUE(logHas("wireless_hub stopped"));
}

TEST_F(WirelessReceiver, CapabilityAndArgumentsAreChecked)
{
    struct Case {
        uint32_t width, height, fps;
        bool accepted;
    };
    for (const Case& c : {Case{2868, 2868, 30, false}, Case{3000, 3000, 60, false}, Case{1920, 1080, 30, false},
                          Case{1280, 720, 60, false}}) {
        EXPECT_EQ(start("idle", c.width, c.height, c.fps), IM_RESULT_INVALID_ARGUMENT);
        EXPECT_EQ(narrow(im_last_error()), "Unsupported AirPlay display capability profile");
        EXPECT_EQ(status(), std::make_pair(0, 0));
    }
    EXPECT_EQ(im_wireless_receiver_start_ex(u"", hostPath.c_str(), 1920, 1080, 60), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(narrow(im_last_error()), "Wireless receiver name and host path are required");
    EXPECT_EQ(im_wireless_receiver_start(u"name", nullptr), IM_RESULT_INVALID_ARGUMENT);
    for (const std::u16string& path : {u16((temp / "missing").string()), u16(temp.path().string())}) {
        EXPECT_EQ(im_wireless_receiver_start(u"name", path.c_str()), IM_RESULT_START_FAILED);
        EXPECT_EQ(narrow(im_last_error()), "Could not start AirPlay receiver: wireless host executable is missing");
    }
    int32_t ready = 0;
    EXPECT_EQ(im_wireless_receiver_get_status(nullptr, &ready), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(narrow(im_last_error()), "Wireless receiver status outputs are required");
    uint32_t count = 5;
    EXPECT_EQ(im_refresh_wireless_devices(nullptr, nullptr), IM_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(im_refresh_wireless_devices(nullptr, &count), IM_RESULT_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(WirelessReceiver, NotInitialisedCoreRefusesEveryWirelessCall)
{
    im_shutdown();
    int32_t running = 0;
    int32_t ready = 0;
    uint32_t count = 0;
    EXPECT_EQ(start("idle"), IM_RESULT_NOT_INITIALIZED);
    EXPECT_EQ(narrow(im_last_error()), "Core is not initialized");
    EXPECT_EQ(im_wireless_receiver_get_status(&running, &ready), IM_RESULT_NOT_INITIALIZED);
    EXPECT_EQ(im_refresh_wireless_devices(nullptr, &count), IM_RESULT_NOT_INITIALIZED);
    im_wireless_receiver_stop(); // harmless without a core
    ASSERT_EQ(im_initialize(), IM_RESULT_OK);
}

TEST_F(WirelessReceiver, ImpostorThatConnectsFirstIsRefusedAndTheHostStillConnects)
{
    ASSERT_EQ(start("impostor"), IM_RESULT_OK);
    ASSERT_TRUE(waitUntil([&] { return status().second == 1; }));
    std::string impostorPid;
    std::ifstream(hostDir / "impostor.txt") >> impostorPid;
    ASSERT_FALSE(impostorPid.empty());
    EXPECT_TRUE(logHas("wireless_hub rejected pipe client pid=" + impostorPid + " expected=" + hostPid()));
    EXPECT_EQ(status(), std::make_pair(1, 1));
}

class BrokenHeader : public WirelessReceiver, public ::testing::WithParamInterface<std::string> {};

TEST_P(BrokenHeader, EndsTheConnectionAndShowsNotRunningWhileTheHostLives)
{
    ASSERT_EQ(start(GetParam()), IM_RESULT_OK);
    ASSERT_TRUE(waitUntil([&] { return logHas("wireless_hub error: invalid wireless IPC message"); }));
    EXPECT_EQ(status(), std::make_pair(0, 0));
    EXPECT_TRUE(devices().empty()); // its sender was marked disconnected
    // The next start stops the old host and starts another under new names.
    const std::string firstPipe = hostArguments().at("--pipe");
    ASSERT_EQ(start("idle"), IM_RESULT_OK);
    ASSERT_TRUE(waitUntil([&] { return status().second == 1; }));
    EXPECT_NE(hostArguments().at("--pipe"), firstPipe);
}

INSTANTIATE_TEST_SUITE_P(WirelessReceiver, BrokenHeader, ::testing::Values("bad-version", "bad-magic", "oversized"),
                         [](const auto& param) {
                             std::string name = param.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(WirelessReceiver, HostThatExitsIsNotRestartedUntilTheNextStart)
{
    ASSERT_EQ(start("exit"), IM_RESULT_OK);
    ASSERT_TRUE(waitUntil([&] { return logHas("wireless_hub ready"); }));
    ASSERT_TRUE(waitUntil([&] { return status().first == 0; }));
    const std::string firstPipe = hostArguments().at("--pipe");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(status(), std::make_pair(0, 0));
    EXPECT_EQ(hostArguments().at("--pipe"), firstPipe);
    ASSERT_EQ(start("idle"), IM_RESULT_OK);
    ASSERT_TRUE(waitUntil([&] { return status().second == 1; }));
    EXPECT_NE(hostArguments().at("--pipe"), firstPipe);
}

TEST_F(WirelessReceiver, HostThatIgnoresTheStopEventIsKilledAfterThreeSeconds)
{
    ASSERT_EQ(start("ignore-stop"), IM_RESULT_OK);
    ASSERT_TRUE(waitUntil([&] { return status().second == 1; }));
    const std::string pid = hostPid();
    ASSERT_FALSE(pid.empty());
    const pid_t host = static_cast<pid_t>(std::stol(pid));
    const auto before = std::chrono::steady_clock::now();
    im_wireless_receiver_stop();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_GE(took, 3000ms);
    EXPECT_LT(took, 4500ms);
    EXPECT_NE(::kill(host, 0), 0); // gone and reaped
    EXPECT_EQ(status(), std::make_pair(0, 0));
}

} // namespace
