// The orientation observer in-process: a scripted userspace usbmux layer whose server is a
// simulated usbmuxd on a loopback port with the phone behind it, SpringBoard's scripted
// orientations, and the input's end or a bad frame ending the mode.
#include "LockdownBed.h"
#include "ScriptedCaptureMux.h"

#include "BridgeErrors.h"
#include "async/Race.h"
#include "oneshot/OrientationObserver.h"
#include "session/CaptureMuxEnvironment.h"
#include "session/LockdownConnect.h"
#include "session/TouchSession.h"
#include "support/ChildProgram.h"

#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

namespace {

using tavrin::sim::SimulatedPhone;
using tavrin::test::kBedUdid;
using tavrin::test::LockdownBed;
using tavrin::test::ScriptedCaptureMuxState;

constexpr auto Poll = std::chrono::milliseconds(10);

struct ObserverRun {
    std::exception_ptr failure;
    std::vector<std::string> lines; // the IM_ lines only, without their CRLF
    std::optional<std::string> addressAfter;
};

class ObserverBed {
public:
    explicit ObserverBed(SimulatedPhone phone, bool listed = true)
    {
        capture.addPhone(phone);
        layer->serverAddresses.push_back(capture.socketAddress());
        if (listed)
            layer->devices.push_back({kBedUdid, true, nullptr});
        pairThroughCapture();
        limits.query = std::chrono::milliseconds(300);
        limits.session = bridge::TouchSessionLimits{}.scaled(0.1);
    }

    // Observes until `enough` holds of the IM_ lines seen so far (then the input ends), or
    // until the observer ends by itself. A frame fed at the start goes in first.
    ObserverRun observe(std::function<bool(const std::vector<std::string>&)> enough, std::string frame = {},
                        std::function<asio::awaitable<void>(bridge::BridgeChannel&)> alongside = {})
    {
        ObserverRun run;
        // The pairing's run ended the bed's first input.
        bed.input = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
        if (!frame.empty())
            bed.input->feed(frame);
        const auto outcome = bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
            auto mux = std::make_shared<tavrin::test::ScriptedCaptureMux>(layer);
            const std::string udid = kBedUdid;
            const auto watch = [&]() -> asio::awaitable<void> {
                asio::steady_timer pause(co_await asio::this_coro::executor);
                bool ranAlongside = false;
                while (!enough(imLines())) {
                    if (alongside && !ranAlongside && !imLines().empty()) {
                        ranAlongside = true;
                        co_await alongside(channel);
                    }
                    pause.expires_after(Poll);
                    co_await pause.async_wait(asio::use_awaitable);
                }
                bed.input->finish();
                pause.expires_at(asio::steady_timer::time_point::max());
                co_await pause.async_wait(asio::use_awaitable);
            };
            try {
                co_await bridge::race(bridge::observe_orientation(channel, udid, mux, limits), watch());
            } catch (...) {
                run.failure = std::current_exception();
            }
        });
        tavrin::test::expectNoFailure(outcome);
        run.lines = imLines();
        run.addressAfter = platform::env::get("USBMUXD_SOCKET_ADDRESS");
        return run;
    }

    std::vector<std::string> imLines() const
    {
        std::vector<std::string> found;
        for (const std::string& line : bed.output.lines()) {
            if (line.rfind("IM_", 0) == 0) {
                EXPECT_TRUE(line.ends_with("\r\n")) << line;
                found.push_back(line.substr(0, line.size() - 2));
            }
        }
        return found;
    }

    std::string port() const { return capture.socketAddress().substr(capture.socketAddress().rfind(':') + 1); }

    LockdownBed bed;
    tavrin::sim::SimulatedUsbmuxd capture{platform::socket::Endpoint::loopback(0)};
    std::shared_ptr<ScriptedCaptureMuxState> layer = std::make_shared<ScriptedCaptureMuxState>();
    bridge::OrientationObserverLimits limits;

private:
    // The phone trusts this computer through its capture mux, as a control bridge left it.
    void pairThroughCapture()
    {
        const std::optional<std::string> apple = platform::env::get("USBMUXD_SOCKET_ADDRESS");
        platform::env::set("USBMUXD_SOCKET_ADDRESS", capture.socketAddress());
        const auto outcome = bed.run([](bridge::BridgeChannel&) -> asio::awaitable<void> {
            auto client = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB", true, std::chrono::seconds(5));
            co_await client->close();
        });
        tavrin::test::expectNoFailure(outcome);
        platform::env::set("USBMUXD_SOCKET_ADDRESS", *apple);
    }
};

SimulatedPhone scriptedPhone(std::vector<std::int64_t> orientations)
{
    SimulatedPhone phone = tavrin::test::unpairedPhone();
    phone.orientations = std::move(orientations);
    return phone;
}

std::string failureMessage(const std::exception_ptr& failure)
{
    return failure ? bridge::failureText(failure) : std::string("no failure");
}

std::size_t orientationCount(const std::vector<std::string>& lines)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("IM_ORIENTATION ", 0) == 0; }));
}

TEST(OrientationObserver, AnnouncesTheMuxThenFollowsTheRotations)
{
    ObserverBed bed(scriptedPhone({1, 1, 1, 3, 3, 3, 2}));
    const std::string apple = *platform::env::get("USBMUXD_SOCKET_ADDRESS");
    const ObserverRun run = bed.observe([](const auto& lines) { return orientationCount(lines) >= 9; });
    EXPECT_FALSE(run.failure) << failureMessage(run.failure);
    ASSERT_GE(run.lines.size(), 10U);
    EXPECT_EQ(run.lines.front(), "IM_MUX " + bed.port());
    const std::vector<std::string> expected{"IM_ORIENTATION 1", "IM_ORIENTATION 1", "IM_ORIENTATION 1",
                                            "IM_ORIENTATION 3", "IM_ORIENTATION 3", "IM_ORIENTATION 3",
                                            "IM_ORIENTATION 2", "IM_ORIENTATION 2", "IM_ORIENTATION 2"};
    EXPECT_EQ(std::vector<std::string>(run.lines.begin() + 1, run.lines.begin() + 10), expected);
    // The mux lived exactly as long as the observer, and the variable is as it was.
    EXPECT_EQ(run.addressAfter, apple);
    EXPECT_EQ(bed.layer->serversStopped, 1);
    EXPECT_EQ(bed.layer->transportsClosed, 1);
    EXPECT_TRUE(bed.capture.waitUntilIdle(5000)) << "the observer's connections through the mux closed within 5 s";
}

// While the observer runs, what the core publishes for the phone lets the control bridge of the
// same phone borrow the observer's mux ("capture_mux_shared"), and libimobiledevice's
// ideviceinfo reads the phone through that port.
TEST(OrientationObserver, ItsMuxIsSharedWhileItRuns)
{
    ObserverBed bed(scriptedPhone({2}));
    const auto ideviceinfo = tavrin::test::findProgram("ideviceinfo");
    bool borrowed = false;
    std::optional<tavrin::test::ChildResult> info;
    const std::string variable = bridge::capture_mux_environment_key(kBedUdid);
    const ObserverRun run = bed.observe([&](const auto& lines) {
        if (orientationCount(lines) < 2)
            return false;
        if (info || !ideviceinfo)
            return true;
        info = tavrin::test::runChildProgram({"/usr/bin/env", "USBMUXD_SOCKET_ADDRESS=127.0.0.1:" + bed.port(),
                                              ideviceinfo->string(), "-u", kBedUdid, "-s", "-k", "ProductType"},
                                             std::chrono::seconds(30));
        return false;
    }, {}, [&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
        platform::env::set(variable, "127.0.0.1:" + bed.port());
        bridge::TouchSession second(channel, 120, std::string(kBedUdid), "usb", std::nullopt, {});
        co_await second._start_capture_mux(1);
        borrowed = second._usb_mux_borrowed;
        co_await second._close_capture_mux();
        platform::env::unset(variable);
    });
    EXPECT_FALSE(run.failure) << failureMessage(run.failure);
    EXPECT_TRUE(borrowed) << "the control bridge borrowed the observer's mux";
    bool sharedEvent = false;
    for (const std::string& line : bed.bed.output.lines())
        sharedEvent = sharedEvent || line.find("\"capture_mux_shared\"") != std::string::npos;
    EXPECT_TRUE(sharedEvent);
    if (info) {
        EXPECT_EQ(info->exitCode, 0) << info->output;
        EXPECT_EQ(info->output, "iPhone14,2\n");
    }
}

struct UnavailableCase {
    const char* name;
    std::vector<std::int64_t> orientations;
    std::vector<std::string> expected;
};

class OrientationUnavailable : public testing::TestWithParam<UnavailableCase> {};

// After a failed query the observer writes the unavailable line once and idles until the input
// ends; then it returns normally.
TEST_P(OrientationUnavailable, IsWrittenOnceAndTheObserverIdles)
{
    ObserverBed bed(scriptedPhone(GetParam().orientations));
    const auto started = std::chrono::steady_clock::now();
    const ObserverRun run = bed.observe([&](const auto& lines) {
        // Half a second past the line shows that nothing follows it.
        return !lines.empty() && lines.back() == "IM_ORIENTATION_UNAVAILABLE"
            && std::chrono::steady_clock::now() - started > std::chrono::milliseconds(1500);
    });
    EXPECT_FALSE(run.failure) << failureMessage(run.failure);
    std::vector<std::string> expected{"IM_MUX " + bed.port()};
    expected.insert(expected.end(), GetParam().expected.begin(), GetParam().expected.end());
    expected.push_back("IM_ORIENTATION_UNAVAILABLE");
    EXPECT_EQ(run.lines, expected);
    EXPECT_EQ(bed.layer->serversStopped, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrientationUnavailable,
                         testing::Values(UnavailableCase{"ValueOutOfRange", {2, 7}, {"IM_ORIENTATION 2"}},
                                         UnavailableCase{"ZeroValue", {0}, {}},
                                         UnavailableCase{"QueryTimesOut", {4, -1}, {"IM_ORIENTATION 4"}}),
                         [](const testing::TestParamInfo<UnavailableCase>& param) { return std::string(param.param.name); });

struct StartFailureCase {
    const char* name;
    bool listed;
    std::string reportedUdid;
    std::string frame;
    std::string message;
};

class OrientationStartFailure : public testing::TestWithParam<StartFailureCase> {};

TEST_P(OrientationStartFailure, EndsTheObserverWithAFailure)
{
    SimulatedPhone phone = scriptedPhone({1});
    phone.reportedUdid = GetParam().reportedUdid;
    ObserverBed bed(phone, GetParam().listed);
    const std::string apple = *platform::env::get("USBMUXD_SOCKET_ADDRESS");
    const ObserverRun run = bed.observe([](const auto&) { return false; }, GetParam().frame);
    ASSERT_TRUE(run.failure);
    if (!GetParam().message.empty()) {
        EXPECT_EQ(bridge::failureText(run.failure), GetParam().message);
    }
    EXPECT_EQ(run.addressAfter, apple);
    EXPECT_EQ(bed.layer->serversRunning, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrientationStartFailure,
    testing::Values(StartFailureCase{"NoCaptureConfiguration", false, "", "", "capture usbmux is unavailable"},
                    StartFailureCase{"IdentityMismatch", true, "00008030-0011223344556677", "",
                                     "orientation device identity mismatch"},
                    StartFailureCase{"BadInputFrame", true, "", std::string("\xff\xff\xff\xff", 4), ""}),
    [](const testing::TestParamInfo<StartFailureCase>& param) { return std::string(param.param.name); });

} // namespace
