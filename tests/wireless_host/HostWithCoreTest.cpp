// The real core starts the built wireless host (with a test AirPlay library beside it) through
// its C interface, sees it ready, and stops it.
#include "HostFixture.h"

#include "TavrinCore.h"

#include "platform/environment.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace wireless_host_test {
namespace {

using namespace std::chrono_literals;

// Runs the core and the wireless host as a user would, through the C interface, and judges them by
// two traces: the core's log file and the record the test library leaves. SetUp points the log at
// the fixture's folder and initializes the core; the test then starts the receiver, waits for its
// ready line, polls the status and checks the order of the log lines. Stopping comes last, since
// the library's "stopped" entry and the zeroed status exist only after it.
class HostWithCore : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // Set before im_initialize, so the path is already in the environment when the core comes
        // up.
        platform::env::set("TAVRIN_LOG_FILE", logFile().string());
        ASSERT_EQ(im_initialize(), IM_RESULT_OK);
    }
    void TearDown() override
    {
        // The core goes down before its log path and folder are taken away. GoogleTest calls
        // TearDown even when the assertion in SetUp failed.
        im_shutdown();
        platform::env::unset("TAVRIN_LOG_FILE");
        HostFixture::TearDown();
    }
    std::filesystem::path logFile() const { return temp_ / "core.log"; }
    std::string log() const
    {
        std::ifstream in(logFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The log reaches its file within a flush period.
    bool waitForLog(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    int32_t ready()
    {
        int32_t running = 0;
        int32_t isReady = 0;
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(im_wireless_receiver_get_status(&running, &isReady), IM_RESULT_OK);
        return isReady;
    }
};

TEST_F(HostWithCore, StartsReadyAndStopsByItself)
{
    const std::string path = hostPath().string();
    // Widens byte by byte, which gives correct UTF-16 only while the path is plain ASCII.
    const std::u16string hostPath16(path.begin(), path.end());
    ASSERT_EQ(im_wireless_receiver_start_ex(u"Tavrin Receiver", hostPath16.c_str(), 2880, 2880, 60), IM_RESULT_OK);
    ASSERT_TRUE(waitForLog("airplay_host: wireless_host ready_ipc sent=true")) << "waited for the host's ready line\n"
                                                                                << log();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The host's line says it sent the message, not that the hub has taken it in, so the status
    // gets a wait of its own.
    while (ready() != 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ready(), 1) << "waited for the hub to see the host ready";

    const std::string text = log();
    std::size_t at = 0;
    for (const char* line : {"wireless_hub host_started pid=", "airplay_host: wireless_host startup pid=",
                             "airplay_host: wireless_host server_start receiver_fp=anon-",
                             "airplay_host: wireless_host pairing_public_key_valid=true bytes=64",
                             "airplay_host: wireless_host receiver_ready mode=combined dlna_enabled=true",
                             "wireless_hub ready", "airplay_host: wireless_host ready_ipc sent=true"}) {
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << text;
        // The next search begins where this match starts, so a line that appears only earlier in
        // the log counts as missing.
        at = found;
    }
    EXPECT_THAT(text, ::testing::HasSubstr("capability=2880x2880@60 raop_port=5001 airplay_port=7001"));
    const auto values = recorded();
    EXPECT_EQ(values.at("IPHONE_MIRROR_AIRPLAY_MODE"), "combined");
    EXPECT_EQ(values.at("IPHONE_MIRROR_AIRPLAY_WIDTH"), "2880");
    EXPECT_EQ(values.at("start_name"), "Tavrin Receiver");

    im_wireless_receiver_stop();
    EXPECT_EQ(recorded().count("stopped"), 1u) << "the host stopped its server itself, it was not killed";
    // Starts at -1 so that a call which leaves the outputs untouched can't pass for a stopped
    // receiver.
    int32_t running = -1;
    int32_t isReady = -1;
    EXPECT_EQ(im_wireless_receiver_get_status(&running, &isReady), IM_RESULT_OK);
    EXPECT_EQ(running, 0);
    EXPECT_EQ(isReady, 0);
    EXPECT_TRUE(waitForLog("wireless_hub stopped")) << "waited for the hub's stop line";
}

} // namespace
} // namespace wireless_host_test
