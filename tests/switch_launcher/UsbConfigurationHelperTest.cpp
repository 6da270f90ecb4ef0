#include "transport/UsbConfigurationHelper.h"

#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/ProcessReaper.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace transport {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using tavrin::test::LogCapture;
using tavrin::test::ManualClock;
using tavrin::test::TempDir;

// Moves a manual clock on by a second every few real milliseconds, so an 18 s limit passes in a
// fraction of a second of real time.
class RunningClock {
public:
    explicit RunningClock(ManualClock& clock) : thread_([this, &clock] {
        while (!stop_) {
            std::this_thread::sleep_for(2ms);
            clock.advance(1s);
        }
    })
    {
    }
    ~RunningClock()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class UsbConfigurationHelperTest : public ::testing::Test {
protected:
    UsbConfigurationHelperTest()
    {
        LogCapture::useTestLogFile();
        std::filesystem::create_symlink(SWITCH_TOOL_STAND_IN, dir / UsbConfigurationSwitchProgram);
    }

    UsbConfigurationHelper helper(platform::process::ElevationOptions elevation = {})
    {
        return UsbConfigurationHelper({dir.path(), &clock, std::move(elevation)});
    }

    static UsbCaptureTarget target(std::string serial, std::string topology = "004:00000002:003")
    {
        return {std::move(serial), std::move(topology), 0x12A8, 5};
    }

    std::vector<std::vector<std::string>> calls() const
    {
        std::ifstream in(dir / "calls.txt");
        std::vector<std::vector<std::string>> all;
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::size_t start = 0;
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
                fields.push_back(line.substr(start, tab - start));
            fields.push_back(line.substr(start));
            all.push_back(fields);
        }
        return all;
    }

    TempDir dir;
    ManualClock clock;
};

TEST_F(UsbConfigurationHelperTest, ExitCodesOfTheCheckedRuns)
{
    struct Case {
        int exitCode;
        bool activate;
        bool result;
        const char* error;
    };
    const Case cases[] = {
        {0, true, true, nullptr},
        {20, true, true, nullptr},
        {10, true, false, nullptr},
        {20, false, true, nullptr},
        {32, true, false,
         "USB configuration helper observed QuickTime activation removal but the exact interface did not return before timeout"},
        {33, false, false,
         "USB configuration helper sent the normal-configuration restore request but observed no exact interface transition"},
        {34, true, false,
         "USB configuration helper could not read the selected phone's serial; no configuration request was sent"},
        {44, false, false, "USB configuration helper failed: operation=restore exit_code=44"},
        {31, true, false, "USB configuration helper failed: operation=activate exit_code=31"},
    };
    auto launcher = helper();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exitCode);
        const auto run = [&] { return launcher.runChecked(target("exit-" + std::to_string(c.exitCode)), c.activate); };
        if (c.error == nullptr) {
            EXPECT_EQ(run(), c.result);
        } else {
            try {
                run();
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), c.error);
            }
        }
    }
}

TEST_F(UsbConfigurationHelperTest, CommandLineReachesTheProgramIntact)
{
    LogCapture log;
    const std::string serial = "exit-0\"quoted\\\" tail\\";
    EXPECT_EQ(helper().run(target(serial, "bus \"7\"\\\\"), u"activate"), 0u);
    EXPECT_EQ(helper().run(target("exit-0", ""), u"probe"), 0u);
    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0], (std::vector<std::string>{"4", "activate", serial, "5", "bus \"7\"\\\\",
                                                     "cwd=" + std::filesystem::canonical(dir.path()).string()}));
    EXPECT_EQ(recorded[1][4], "") << "an empty topology is an empty argument";

    const auto lines = log.linesContaining("usb_configuration_helper");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("operation=activate exit_code=0 elapsed_ms="));
    EXPECT_THAT(lines[0], HasSubstr("device_fp=anon-"));
    EXPECT_THAT(lines[0], ::testing::Not(HasSubstr("quoted")));
    EXPECT_THAT(lines[0], HasSubstr("expected_qt_config=5 wait_result=0"));
    EXPECT_THAT(lines[1], HasSubstr("operation=verify exit_code=0"));
}

TEST_F(UsbConfigurationHelperTest, ProgramRunningPastTheLimitIsKilled)
{
    auto launcher = helper();
    const auto start = clock.monotonicNow();
    RunningClock running(clock);
    try {
        launcher.run(target("sleep"), u"activate");
        ADD_FAILURE() << "no time-out";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "USB configuration helper timed out");
    }
    EXPECT_GE(clock.monotonicNow() - start, UsbConfigurationHelper::RunLimit);
    // The clock runs 500 times faster than real time, so a loaded machine's scheduling delay of a
    // few tens of milliseconds shows as many simulated seconds: only a gross overrun is a fault.
    EXPECT_LT(clock.monotonicNow() - start, UsbConfigurationHelper::RunLimit + 60s);
}

TEST_F(UsbConfigurationHelperTest, ProgramEndedBySignalIsAnUnexpectedCode)
{
    EXPECT_EQ(helper().run(target("signal"), u"activate"), 128u + SIGKILL);
    EXPECT_THROW(helper().runChecked(target("signal"), true), std::runtime_error);
}

TEST_F(UsbConfigurationHelperTest, BadTargetsStartNothing)
{
    struct Case {
        UsbCaptureTarget target;
        const char* error;
    };
    const Case cases[] = {
        {{"", "t", 0x12A8, 5}, "USB configuration switch requires an exact serial and expected QuickTime configuration"},
        {{"abc", "t", 0x12A8, 0}, "USB configuration switch requires an exact serial and expected QuickTime configuration"},
        {{"ab\xC3\xA9", "t", 0x12A8, 5}, "USB configuration helper rejected a non-ASCII serial"},
    };
    for (const auto& c : cases) {
        try {
            helper().run(c.target, u"activate");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
    EXPECT_TRUE(calls().empty());

    TempDir empty;
    UsbConfigurationHelper missing({empty.path(), &clock, {}});
    try {
        missing.run(target("exit-0"), u"activate");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "USB configuration helper is missing");
    }
    std::filesystem::create_directory(empty / UsbConfigurationSwitchProgram);
    EXPECT_THROW(missing.runElevated(target("x")), std::runtime_error) << "a folder is not the program";
}

TEST_F(UsbConfigurationHelperTest, ReconnectNeedingRightsSucceedsElevated)
{
    if (!platform::process::isElevated())
        GTEST_SKIP() << "the elevated run starts directly only for an administrator";
    LogCapture log;
    const auto before = platform::bootTimeMilliseconds();
    EXPECT_TRUE(helper().reconnectUsbPort(target("needs-admin", "top \"x\"")));
    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0][1], "reconnect");
    ASSERT_EQ(recorded[1][0], "5");
    EXPECT_EQ(recorded[1][1], "reconnect");
    EXPECT_EQ(recorded[1][2], "needs-admin");
    EXPECT_EQ(recorded[1][3], "5");
    EXPECT_EQ(recorded[1][4], "top \"x\"");
    const auto deadline = std::stoll(recorded[1][5]);
    EXPECT_GE(deadline, before + 60000);
    EXPECT_LT(deadline, before + 70000);
    EXPECT_EQ(log.linesContaining("usb_reconnect action=administrator_consent_required").size(), 1u);
    EXPECT_EQ(log.linesContaining("usb_reconnect elevated_helper_exit=0").size(), 1u);
    EXPECT_EQ(log.linesContaining("usb_reconnect result=0 accepted=true").size(), 1u);
}

TEST_F(UsbConfigurationHelperTest, DeclinedElevationIsNotAccepted)
{
    const auto prompt = dir / "consent-prompt";
    {
        std::ofstream script(prompt);
        script << "#!/bin/sh\nexit 126\n"; // pkexec's answer when the operator dismisses the dialog
    }
    std::filesystem::permissions(prompt, std::filesystem::perms::owner_all);
    LogCapture log;
    EXPECT_FALSE(helper({prompt, true}).reconnectUsbPort(target("needs-admin")));
    EXPECT_EQ(helper({prompt, true}).runElevated(target("needs-admin")), 47);
    EXPECT_EQ(log.linesContaining("usb_reconnect action=administrator_consent_required").size(), 2u);
    const auto warnings = log.linesContaining("usb_reconnect action=elevation_failed win32_error=1223");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_THAT(warnings[0], HasSubstr("WARN"));
    EXPECT_EQ(log.linesContaining("usb_reconnect result=47 accepted=false").size(), 1u);

    std::ofstream(prompt) << "#!/bin/sh\nexit 127\n"; // not authorised
    EXPECT_EQ(helper({prompt, true}).runElevated(target("needs-admin")), 44);
    EXPECT_EQ(helper({dir / "no-such-helper", true}).runElevated(target("needs-admin")), 44);
}

TEST_F(UsbConfigurationHelperTest, ElevatedRunPastTheLimitIsLeftRunning)
{
    const auto prompt = dir / "consent-prompt";
    {
        std::ofstream script(prompt);
        script << "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/prompt.pid\"\nexec sleep 30\n";
    }
    std::filesystem::permissions(prompt, std::filesystem::perms::owner_all);
    RunningClock running(clock);
    EXPECT_EQ(helper({prompt, true}).runElevated(target("x")), 46);
    int pid = 0;
    for (int attempt = 0; attempt < 200 && pid == 0; ++attempt) {
        std::ifstream(dir / "prompt.pid") >> pid;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0) << "the elevated run goes on";
    tavrin::test::endChild(pid);
}

} // namespace
} // namespace transport
