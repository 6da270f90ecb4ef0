// The touch session from nothing to an open lockdown, against the simulated usbmuxd (Apple's
// usbmux) and simulated usbmuxd instances on loopback ports standing in for capture muxes, with
// a scripted userspace usbmux layer and every limit scaled down.
#include "LockdownBed.h"
#include "ScriptedCaptureMux.h"

#include "BridgeErrors.h"
#include "async/Race.h"
#include "session/CaptureMuxEnvironment.h"
#include "session/LockdownConnect.h"
#include "session/TouchSession.h"

#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

namespace {

using Json = nlohmann::json;
using tavrin::test::kBedUdid;
using tavrin::test::LockdownBed;
using tavrin::test::ScriptedCaptureMuxState;
using tavrin::test::unpairedPhone;

constexpr double Scale = 0.1;
constexpr char kOtherUdid[] = "00008030-0011223344556677";

// Records how far connect came instead of running the stretch after lockdown.
class RecordingSession final : public bridge::TouchSession {
public:
    using TouchSession::TouchSession;
    std::optional<std::string> lockdownUdid;
    bool remotePairing = false;

protected:
    asio::awaitable<void> _connect_with_ddi_recovery(bridge::BridgeLockdownClient& lockdown) override
    {
        lockdownUdid = lockdown.udid();
        co_return;
    }
    asio::awaitable<void> _connect_via_remote_pairing() override
    {
        remotePairing = true;
        co_return;
    }
};

struct ConnectRun {
    std::exception_ptr failure;
    std::optional<std::string> lockdownUdid;
    bool remotePairing = false;
    std::optional<nlohmann::ordered_json> checkpoint;
    std::optional<std::string> addressDuringSession;
    std::vector<Json> events;
    std::chrono::steady_clock::duration elapsed{};
};

class SessionBed {
public:
    SessionBed() { layer->serverAddresses.push_back(capture.socketAddress()); }
    ~SessionBed() { platform::env::unset(capturedVariable()); }

    static std::string capturedVariable() { return bridge::capture_mux_environment_key(kBedUdid); }

    bridge::TouchSessionDependencies dependencies(bool withLayer = true)
    {
        bridge::TouchSessionDependencies made;
        if (withLayer)
            made.captureMux = std::make_shared<tavrin::test::ScriptedCaptureMux>(layer);
        made.limits = bridge::TouchSessionLimits{}.scaled(Scale);
        return made;
    }

    ConnectRun connect(std::string transport = "usb", bool withLayer = true,
                std::optional<std::chrono::milliseconds> cancelAfter = std::nullopt)
    {
        ConnectRun run;
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
            RecordingSession session(channel, 120, std::string(kBedUdid), transport, std::nullopt, dependencies(withLayer));
            std::exception_ptr failure;
            try {
                if (cancelAfter) {
                    asio::steady_timer timer(co_await asio::this_coro::executor, *cancelAfter);
                    co_await bridge::race(session.connect(), timer.async_wait(asio::use_awaitable));
                } else {
                    co_await session.connect();
                }
            } catch (...) {
                failure = std::current_exception();
            }
            run.addressDuringSession = platform::env::get("USBMUXD_SOCKET_ADDRESS");
            co_await session.cleanup();
            run.failure = failure;
            run.lockdownUdid = session.lockdownUdid;
            run.remotePairing = session.remotePairing;
            run.checkpoint = session.exitCheckpoint();
        });
        tavrin::test::expectNoFailure(outcome);
        run.elapsed = std::chrono::steady_clock::now() - started;
        run.events = bed.output.events();
        return run;
    }

    LockdownBed bed;
    tavrin::sim::SimulatedUsbmuxd capture{platform::socket::Endpoint::loopback(0)};
    std::shared_ptr<ScriptedCaptureMuxState> layer = std::make_shared<ScriptedCaptureMuxState>();
};

bridge::CaptureUsbDevice device(std::string serial, bool activated)
{
    return {std::move(serial), activated, nullptr};
}

std::vector<std::string> messagesOf(const std::vector<Json>& events, const std::string& code)
{
    std::vector<std::string> messages;
    for (const Json& event : events) {
        if (event.value("event", "") == "warning" && event.value("code", "") == code)
            messages.push_back(event.value("message", ""));
    }
    return messages;
}

std::vector<std::string> stepsOf(const std::vector<Json>& events)
{
    std::vector<std::string> steps;
    for (const Json& event : events) {
        if (event.value("event", "") == "diagnostic")
            steps.push_back(event.value("step", ""));
    }
    return steps;
}

bool hasStep(const std::vector<Json>& events, const std::string& step)
{
    const auto steps = stepsOf(events);
    return std::find(steps.begin(), steps.end(), step) != steps.end();
}

const Json* firstStatus(const std::vector<Json>& events, const std::string& code)
{
    for (const Json& event : events) {
        if (event.value("event", "") == "status" && event.value("code", "") == code)
            return &event;
    }
    return nullptr;
}

std::string failureType(const std::exception_ptr& failure)
{
    return bridge::failureTypeName(failure);
}

TEST(CaptureMuxEnvironment, NamesAndAddressesTheSharedMux)
{
    EXPECT_EQ(bridge::capture_mux_environment_key("00008101-000a1b2c3d4e5f60"),
              "TAVRIN_CAPTURE_MUX_00008101000A1B2C3D4E5F60");
    for (const std::string bad : {"", "-", "00008101-000A1B2C3D4E5F6G"})
        EXPECT_THROW(bridge::capture_mux_environment_key(bad), std::invalid_argument) << bad;
    const std::vector<std::pair<std::string, bool>> values = {
        {"127.0.0.1:1", true},         {"127.0.0.1:65535", true},  {"127.0.0.1:0", false},
        {"127.0.0.1:65536", false},    {"127.0.0.1:70000", false}, {"localhost:5000", false},
        {"127.0.0.1:", false},         {"127.0.0.1:5000 ", false}, {"127.0.0.1:+5", false},
        {"127.0.0.1:00000000080", true},
    };
    for (const auto& [value, accepted] : values)
        EXPECT_EQ(bridge::capture_mux_address(value).has_value(), accepted) << value;
    EXPECT_FALSE(bridge::capture_mux_address(std::nullopt));
}

TEST(TouchSessionConnect, LockdownRetriesThreeTimesWithGrowingPausesThenPassesTheFailureOn)
{
    LockdownBed bed;
    std::exception_ptr failure;
    const auto started = std::chrono::steady_clock::now();
    const auto limits = bridge::TouchSessionLimits{}.scaled(Scale);
    bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
        try {
            co_await bridge::create_lockdown_with_retry(channel, std::string(kBedUdid), "USB", limits);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const auto retries = messagesOf(bed.output.events(), "lockdown_retry");
    ASSERT_EQ(retries.size(), 3U);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_TRUE(retries[n - 1].starts_with("DeviceNotFoundError: ")) << retries[n - 1];
        EXPECT_TRUE(retries[n - 1].ends_with("; retrying Lockdown " + std::to_string(n) + "/3")) << retries[n - 1];
    }
    EXPECT_EQ(failureType(failure), "DeviceNotFoundError") << "the fourth failure passes on unchanged";
    EXPECT_GE(elapsed, (limits.lockdownRetryDelay * 6)) << "pauses of 1, 2 and 3 times the delay";
    EXPECT_EQ(bed.usbmuxd.counters().listDevices, 4U);
}

TEST(TouchSessionConnect, TheLockdownBudgetRunningOutIsTheConnectionTimeout)
{
    LockdownBed bed;
    bed.usbmuxd.addPhone(unpairedPhone());
    bed.usbmuxd.setFault({tavrin::sim::UsbmuxFaultKind::Stall, "ListDevices", 0});
    std::exception_ptr failure;
    bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
        try {
            co_await bridge::create_lockdown_with_retry(channel, std::string(kBedUdid), "USB",
                                                        bridge::TouchSessionLimits{}.scaled(Scale));
        } catch (...) {
            failure = std::current_exception();
        }
    });
    EXPECT_EQ(bridge::bridge_error_code(failure), "apple_device_connection_timeout");
    EXPECT_EQ(bridge::failureText(failure), "Connecting to the selected Apple device timed out.");
    EXPECT_TRUE(bed.usbmuxd.waitUntilIdle(5000)) << "the stalled daemon connection closed within 5 s";
}

TEST(TouchSessionConnect, OwnCaptureMuxCarriesLockdownAndIsPutBackAtCleanup)
{
    SessionBed bed;
    bed.capture.addPhone(unpairedPhone());
    bed.layer->devices = {device(kBedUdid, true)};
    const std::string apple = bed.bed.usbmuxd.socketAddress();
    const ConnectRun run = bed.connect();
    ASSERT_FALSE(run.failure) << bridge::failureText(run.failure);
    EXPECT_EQ(run.lockdownUdid, kBedUdid);
    EXPECT_EQ(bed.capture.counters().tunnelsOpened, 1U) << "lockdown went through the capture mux";
    EXPECT_EQ(bed.bed.usbmuxd.counters().tunnelsOpened, 0U);
    const Json* ready = firstStatus(run.events, "capture_mux_ready");
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ((*ready)["message"], "正在通过镜像共存 USB 通道连接设备");
    EXPECT_EQ((*ready)["address"], bed.capture.socketAddress());
    EXPECT_EQ(run.events.front()["message"], "正在建立USB设备会话");
    EXPECT_EQ(platform::env::get("USBMUXD_SOCKET_ADDRESS"), apple) << "put back when the capture mux closed";
    EXPECT_EQ(bed.layer->serversRunning, 0);
    ASSERT_TRUE(run.checkpoint);
    EXPECT_EQ((*run.checkpoint)["transport"], 1);
    const std::vector<std::string> expected = {"capture_mux_start", "capture_mux_enumerated", "capture_mux_handshake_start",
                                               "capture_mux_ready", "lockdown_connect_start", "lockdown_connected"};
    EXPECT_EQ(stepsOf(run.events), expected);
    for (const Json& event : run.events) {
        if (event.value("event", "") == "diagnostic") {
            EXPECT_TRUE(event.contains("phase")) << event.dump();
            EXPECT_EQ(event.dump().find(kBedUdid), std::string::npos) << "diagnostics carry no UDID: " << event.dump();
        }
    }
}

TEST(TouchSessionConnect, ThreeFailedHandshakesRetryTwiceThenFallBackToAppleUsbmux)
{
    SessionBed bed;
    bed.bed.usbmuxd.addPhone(unpairedPhone());
    bed.layer->devices = {device(kBedUdid, true)};
    bed.layer->failingStarts = 3;
    const ConnectRun run = bed.connect();
    ASSERT_FALSE(run.failure) << bridge::failureText(run.failure);
    const auto retries = messagesOf(run.events, "capture_mux_retry");
    ASSERT_EQ(retries.size(), 2U);
    EXPECT_EQ(retries[0], "RuntimeError: VERSION was not answered; retrying active wired-mirroring usbmux 1/2");
    EXPECT_EQ(retries[1], "RuntimeError: VERSION was not answered; retrying active wired-mirroring usbmux 2/2");
    const auto fallback = messagesOf(run.events, "capture_mux_fallback");
    ASSERT_EQ(fallback.size(), 1U);
    EXPECT_EQ(fallback[0], "The active wired-mirroring usbmux interface did not respond; using the Apple usbmuxd path "
                           "instead (RuntimeError: VERSION was not answered).");
    EXPECT_EQ(bed.layer->transportsClosed, 3) << "every failed transport closed";
    EXPECT_EQ(bed.bed.usbmuxd.counters().tunnelsOpened, 1U) << "lockdown over Apple's usbmux";
    EXPECT_EQ(run.lockdownUdid, kBedUdid);
    EXPECT_GE(run.elapsed, bridge::TouchSessionLimits{}.scaled(Scale).captureMuxRetryDelay * 3);
}

TEST(TouchSessionConnect, NoActivatedDeviceWarnsWithTheOverviewAndUsesAppleUsbmux)
{
    struct Case {
        std::string name;
        std::vector<bridge::CaptureUsbDevice> devices;
        bool listingFails;
        std::string code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"none listed", {}, false, "capture_mux_device_absent",
         "No device with an active QuickTime configuration is enumerable over USB (enumeration: none); continuing with "
         "the Apple usbmuxd path."},
        {"not activated", {device(kBedUdid, false), device(kOtherUdid, true)}, false, "capture_mux_device_absent",
         std::string("No device with an active QuickTime configuration is enumerable over USB (enumeration: serial='")
             + kBedUdid + "' activated=False; serial='" + kOtherUdid
             + "' activated=True); continuing with the Apple usbmuxd path."},
        {"listing fails", {}, true, "capture_mux_fallback",
         "Capture USB discovery failed (RuntimeError); trying Apple usbmuxd."},
    };
    for (const Case& test : cases) {
        SessionBed bed;
        bed.bed.usbmuxd.addPhone(unpairedPhone());
        bed.layer->devices = test.devices;
        bed.layer->listingFails = test.listingFails;
        const ConnectRun run = bed.connect();
        EXPECT_FALSE(run.failure) << test.name << ": " << bridge::failureText(run.failure);
        EXPECT_EQ(messagesOf(run.events, test.code), std::vector<std::string>{test.message}) << test.name;
        EXPECT_EQ(bed.layer->transportsMade, 0) << test.name;
        EXPECT_EQ(run.lockdownUdid, kBedUdid) << test.name;
    }
}

TEST(TouchSessionConnect, ASharedMuxIsBorrowedOnlyWhenItAnswersForThisPhone)
{
    struct Case {
        std::string name;
        std::function<void(SessionBed&)> arrange;
        bool borrowed;
    };
    const std::vector<Case> cases = {
        {"answers", [](SessionBed& bed) { bed.capture.addPhone(unpairedPhone()); }, true},
        {"another phone", [](SessionBed& bed) { bed.capture.addPhone(unpairedPhone(kOtherUdid)); }, false},
        {"silent",
         [](SessionBed& bed) {
             bed.capture.addPhone(unpairedPhone());
             bed.capture.setFault({tavrin::sim::UsbmuxFaultKind::Stall, "", 0});
         },
         false},
    };
    for (const Case& test : cases) {
        SessionBed bed;
        test.arrange(bed);
        bed.bed.usbmuxd.addPhone(unpairedPhone());
        const std::string apple = bed.bed.usbmuxd.socketAddress();
        platform::env::set(SessionBed::capturedVariable(), bed.capture.socketAddress());
        const ConnectRun run = bed.connect();
        EXPECT_EQ(platform::env::get("USBMUXD_SOCKET_ADDRESS"), apple) << test.name << ": as before";
        EXPECT_EQ(bed.layer->transportsMade, 0) << test.name << ": no own mux besides a shared one";
        if (test.borrowed) {
            EXPECT_FALSE(run.failure) << test.name << ": " << bridge::failureText(run.failure);
            EXPECT_TRUE(hasStep(run.events, "capture_mux_shared_ready")) << test.name;
            EXPECT_EQ(run.addressDuringSession, bed.capture.socketAddress()) << test.name;
            EXPECT_EQ(bed.capture.counters().tunnelsOpened, 2U) << test.name << ": the check and the session";
            bool announced = false;
            for (const Json& event : run.events)
                announced = announced || (event["event"] == "capture_mux_shared" && event["address"] == bed.capture.socketAddress());
            EXPECT_TRUE(announced) << test.name;
        } else {
            EXPECT_TRUE(run.failure) << test.name << ": connect fails on a rejected shared mux";
            EXPECT_TRUE(hasStep(run.events, "capture_mux_shared_rejected")) << test.name;
            EXPECT_FALSE(hasStep(run.events, "lockdown_connect_start")) << test.name;
            EXPECT_EQ(bed.bed.usbmuxd.counters().tunnelsOpened, 0U) << test.name << ": no fall-back to Apple's usbmux";
        }
        EXPECT_TRUE(bed.capture.waitUntilIdle(5000)) << test.name << ": the check's connections closed within 5 s";
    }
}

TEST(TouchSessionConnect, MalformedSharedMuxValuesAreIgnored)
{
    for (const std::string value : {"127.0.0.1:0", "127.0.0.1:70000", "localhost:5000"}) {
        SessionBed bed;
        bed.bed.usbmuxd.addPhone(unpairedPhone());
        platform::env::set(SessionBed::capturedVariable(), value);
        const ConnectRun run = bed.connect();
        EXPECT_FALSE(run.failure) << value;
        EXPECT_FALSE(hasStep(run.events, "capture_mux_shared_candidate")) << value;
        EXPECT_TRUE(hasStep(run.events, "capture_mux_enumerated")) << value << ": the own capture mux is tried";
    }
}

TEST(TouchSessionConnect, AStaleCheckpointIsDiscardedOnceAndLeavesNoCheckpoint)
{
    SessionBed bed;
    tavrin::sim::SimulatedUsbmuxd fresh{platform::socket::Endpoint::loopback(0)};
    fresh.addPhone(unpairedPhone());
    // The resumed mux answers nothing for the phone; the renegotiated one does.
    bed.layer->serverAddresses = {bed.capture.socketAddress(), fresh.socketAddress()};
    bed.layer->devices = {device(kBedUdid, true)};
    platform::env::set(bridge::kUsbMuxResumeVariable, R"({"version":2})");
    const ConnectRun run = bed.connect();
    EXPECT_FALSE(platform::env::isDefined(bridge::kUsbMuxResumeVariable)) << "removed when the session was made";
    ASSERT_FALSE(run.failure) << bridge::failureText(run.failure);
    EXPECT_EQ(bed.layer->importedCheckpoints, std::vector<std::string>{R"({"version":2})"});
    EXPECT_TRUE(hasStep(run.events, "lockdown_initial_failed"));
    EXPECT_TRUE(hasStep(run.events, "capture_mux_checkpoint_discarded"));
    EXPECT_EQ(messagesOf(run.events, "capture_mux_checkpoint_rejected"),
              std::vector<std::string>{"Saved USB protocol state did not answer Lockdown; renegotiating once."});
    EXPECT_EQ(fresh.counters().tunnelsOpened, 1U);
    ASSERT_TRUE(run.checkpoint) << "the renegotiated transport leaves its checkpoint";
    EXPECT_EQ((*run.checkpoint)["transport"], 2) << "never the discarded one";
}

TEST(TouchSessionConnect, APhoneUsbmuxLostIsReachedThroughTheCaptureMux)
{
    SessionBed bed;
    bed.capture.addPhone(unpairedPhone());
    bed.layer->recovery.deviceCount = 1;
    bed.layer->recovery.activatedCount = 1;
    bed.layer->recovery.candidates = {device(kBedUdid, true)};
    const ConnectRun run = bed.connect();
    ASSERT_FALSE(run.failure) << bridge::failureText(run.failure);
    EXPECT_TRUE(hasStep(run.events, "lockdown_device_absent"));
    EXPECT_TRUE(hasStep(run.events, "capture_mux_recovery_scanned"));
    EXPECT_TRUE(hasStep(run.events, "capture_mux_recovery_ready"));
    const Json* ready = firstStatus(run.events, "capture_mux_ready");
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ((*ready)["address"], bed.capture.socketAddress());
    EXPECT_EQ(run.lockdownUdid, kBedUdid);
}

TEST(TouchSessionConnect, WithoutACandidateTheRecoveryKeepsTheUsbmuxFailure)
{
    SessionBed bed;
    bed.layer->recovery.deviceCount = 1;
    bed.layer->recovery.notes = {"serial='X' active config has no mirroring interface pair"};
    const ConnectRun run = bed.connect();
    EXPECT_EQ(failureType(run.failure), "DeviceNotFoundError");
    EXPECT_EQ(messagesOf(run.events, "capture_mux_recovery_unavailable"),
              std::vector<std::string>{"Apple usbmuxd cannot see the mirrored iPhone and no claimable usbmux interface "
                                       "was found in the active USB configuration (serial='X' active config has no "
                                       "mirroring interface pair); stop the wired mirror or replug the cable and retry."});
}

TEST(TouchSessionConnect, WirelessSkipsTheCaptureMuxAndTakesRemotePairing)
{
    SessionBed bed;
    bed.layer->devices = {device(kBedUdid, true)};
    bed.layer->recovery.candidates = {device(kBedUdid, true)};
    const ConnectRun run = bed.connect("wireless");
    EXPECT_FALSE(run.failure) << bridge::failureText(run.failure);
    EXPECT_TRUE(run.remotePairing);
    EXPECT_EQ(run.events.front()["message"], "正在建立无线设备会话");
    EXPECT_FALSE(hasStep(run.events, "capture_mux_start"));
    EXPECT_FALSE(hasStep(run.events, "capture_mux_recovery_scanned"));
    EXPECT_EQ(bed.layer->transportsMade, 0);
}

TEST(TouchSessionConnect, WithoutTheUsbmuxLayerAppleUsbmuxIsUsed)
{
    SessionBed bed;
    bed.bed.usbmuxd.addPhone(unpairedPhone());
    const ConnectRun run = bed.connect("usb", false);
    EXPECT_FALSE(run.failure);
    EXPECT_EQ(messagesOf(run.events, "capture_mux_unavailable"),
              std::vector<std::string>{"The userspace usbmux transport is unavailable in this build."});
}

TEST(TouchSessionConnect, ACancelledConnectLeavesNothingOpen)
{
    for (const auto fault : {tavrin::sim::UsbmuxFaultKind::Stall}) {
        for (const std::string messageType : {"ListDevices", "Connect", "ReadBUID"}) {
            SessionBed bed;
            auto phone = unpairedPhone();
            bed.capture.addPhone(phone);
            bed.layer->devices = {device(kBedUdid, true)};
            bed.capture.setFault({fault, messageType, 0});
            const ConnectRun run = bed.connect("usb", true, std::chrono::milliseconds(300));
            EXPECT_TRUE(bed.capture.waitUntilIdle(5000)) << messageType << ": every connection closed within 5 s";
            EXPECT_EQ(platform::env::get("USBMUXD_SOCKET_ADDRESS"), bed.bed.usbmuxd.socketAddress()) << messageType;
            EXPECT_EQ(bed.layer->serversRunning, 0) << messageType;
        }
    }
}

} // namespace
