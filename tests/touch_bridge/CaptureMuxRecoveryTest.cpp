// The supervisor loop over the session's own capture mux on real libusb under umockdev: the
// tunnel's proxy is a real connection to the simulated phone reached through the mux, so
// the test hook's "transport" (the proxy closed) and "mux" (the capture-mux transport closed)
// really end the tunnel's socket reader; the rebuilds reopen lockdown over the same mux, resumed
// without a VERSION exchange after the mux died.
#include "CoreDeviceDoubles.h"
#include "DisconnectPlan.h"
#include "HidDoubleSession.h"
#include "LockdownBed.h"

#include "qt/capture_mux/QuilletCaptureMuxLayer.h"
#include "sim/usbmux_phone/EmulatedMuxPhone.h"
#include "sim/usbmux_phone/LockdownPortService.h"

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::json;
using tavrin::test::CoreDeviceScript;
using tavrin::test::DisconnectPlan;
using tavrin::test::HidDoubleSession;


std::vector<std::string> recoveryCodes(const std::vector<Json>& events)
{
    std::vector<std::string> codes;
    for (const Json& event : events)
        if (event.value("event", "") == "diagnostic" && event.value("step", "") == "hid_recovery_event")
            codes.push_back(event.value("code", ""));
    return codes;
}

std::vector<std::string> warningsOf(const std::vector<Json>& events, const std::string& prefix)
{
    std::vector<std::string> messages;
    for (const Json& event : events)
        if (event.value("event", "") == "warning" && event.value("code", "").starts_with(prefix))
            messages.push_back(event.value("code", "") + " " + event.value("message", ""));
    return messages;
}

class CaptureMuxRecovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tavrin::sim::SimulatedUsbBus::emulationActive()) << "run under umockdev's preload library";
        udid = emulated.options.serial;
        phone = tavrin::test::unpairedPhone(udid);
        tavrin::sim::addPhoneServices(emulated.mux, phone);
        script.realConnection = true;
        script.rsdUdid = udid;
    }

    // connect, then the entry's clean-up; the failure of connect, if any.
    std::exception_ptr runSession(const std::function<void(HidDoubleSession&)>& arrange,
                                  bridge::TouchSessionLimits limits = {})
    {
        std::exception_ptr failure;
        const auto outcome = bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
            bridge::TouchSessionDependencies dependencies;
            dependencies.captureMux = quillet::makeCaptureMuxLayer();
            dependencies.coreDevice = std::make_shared<tavrin::test::FakeCoreDevice>(script);
            dependencies.limits = limits;
            HidDoubleSession session(channel, 120, udid, "usb", std::nullopt, dependencies);
            arrange(session);
            try {
                co_await session.connect();
            } catch (...) {
                failure = std::current_exception();
            }
            co_await session.cleanup();
            readies = session.readies;
        }, std::chrono::seconds(90));
        tavrin::test::expectNoFailure(outcome);
        return failure;
    }

    tavrin::sim::EmulatedMuxPhone emulated;
    std::string udid;
    tavrin::sim::SimulatedPhone phone;
    tavrin::test::LockdownBed bed; // Apple's usbmux, which does not list the mirrored phone
    CoreDeviceScript script;
    int readies = 0;
};

TEST_F(CaptureMuxRecovery, TransportMuxTransportEachRebuiltOverTheSameCaptureMux)
{
    const DisconnectPlan plan("1", "transport,mux,transport");
    const std::exception_ptr failure = runSession([](HidDoubleSession& session) {
        session.endsAfterReady = [](const HidDoubleSession& s) { return s._diagnostic_disconnect_count == 3; };
    });
    EXPECT_FALSE(failure) << bridge::failureText(failure);
    const auto events = bed.output.events();

    const std::vector<std::string> rebuild = {"recovery_started", "transport_reconnect_started"};
    const std::vector<std::string> reinit = {"developer_image_check_started", "rsd_reconnect_started", "hid_reinit_started",
                                             "hid_ready", "sender_restored", "recovery_completed"};
    std::vector<std::string> expected;
    for (int outage = 0; outage < 3; ++outage) {
        expected.insert(expected.end(), {"recovery_triggered", "transport_failure_detected"});
        expected.insert(expected.end(), rebuild.begin(), rebuild.end());
        if (outage == 1)
            expected.insert(expected.end(), {"capture_mux_retired", "capture_mux_resume_verified"});
        expected.insert(expected.end(), reinit.begin(), reinit.end());
    }
    EXPECT_EQ(recoveryCodes(events), expected);
    EXPECT_EQ(warningsOf(events, "diagnostic_"),
              (std::vector<std::string>{"diagnostic_transport_disconnect Closing the real transport socket for requested test 1/3.",
                                        "diagnostic_mux_disconnect Closing the real mux socket for requested test 2/3.",
                                        "diagnostic_transport_disconnect Closing the real transport socket for requested test 3/3."}));
    for (const Json& event : events) {
        if (event.value("step", "") == "hid_recovery_event" && event.value("code", "") == "transport_failure_detected") {
            const std::string reason = event.value("reason", "");
            EXPECT_TRUE(reason.starts_with("CoreDevice _sock_read_task ") || reason.starts_with("capture mux: ")) << reason;
        }
        if (event.value("step", "") == "device_context") {
            EXPECT_EQ(event.value("route", ""), "capture_mux");
        }
    }
    EXPECT_EQ(readies, 4);
    EXPECT_EQ(platform::env::get("USBMUXD_SOCKET_ADDRESS"), bed.usbmuxd.socketAddress())
        << "the entry's clean-up closed the capture mux and gave the variable back";
    // Every tunnel, its stack, RSD and the dial plane closed, each once.
    EXPECT_EQ(script.tunnelsStarted, 4);
    EXPECT_EQ(script.tunnelsExited, 4);
    EXPECT_EQ(script.interfacesClosed, 4);
    EXPECT_EQ(script.proxiesClosed, 4);
    EXPECT_EQ(script.rsdOpened, 4);
    EXPECT_EQ(script.rsdClosed, 4);
    EXPECT_EQ(script.dialPlanesClosed, 4);
}

TEST_F(CaptureMuxRecovery, ThreeFailedRebuildsEndTheSession)
{
    const DisconnectPlan plan("1", "transport");
    script.failTunnelsFrom = 2;
    const std::exception_ptr failure = runSession([](HidDoubleSession&) {});
    ASSERT_TRUE(failure);
    EXPECT_EQ(bridge::prerequisiteCode(failure), "direct_hid_recovery_exhausted");
    EXPECT_STREQ(bridge::failureText(failure).c_str(), "Reverse-control transport recovery failed after three attempts.");
    const auto events = bed.output.events();
    std::vector<std::string> expected = {"recovery_triggered", "transport_failure_detected"};
    for (int attempt = 0; attempt < 3; ++attempt)
        expected.insert(expected.end(), {"recovery_started", "transport_reconnect_started", "developer_image_check_started",
                                         "transport_reconnect_failed"});
    expected.push_back("recovery_failed");
    EXPECT_EQ(recoveryCodes(events), expected);

    // The pauses between each "recovery_started" and its rebuild: 0, 1 and 2 s.
    std::vector<long long> started;
    std::vector<long long> rebuilt;
    for (const Json& event : events) {
        if (event.value("step", "") != "hid_recovery_event")
            continue;
        if (event.value("code", "") == "recovery_started") {
            started.push_back(event.value("elapsed_ms", 0LL));
            EXPECT_EQ(event.value("attempt", 0), static_cast<int>(started.size()));
        }
        if (event.value("code", "") == "transport_reconnect_started")
            rebuilt.push_back(event.value("elapsed_ms", 0LL));
    }
    ASSERT_EQ(started.size(), 3u);
    ASSERT_EQ(rebuilt.size(), 3u);
    EXPECT_LT(rebuilt[0] - started[0], 1000) << "no pause before the first rebuild";
    EXPECT_GE(rebuilt[1] - started[1], 1000);
    EXPECT_GE(rebuilt[2] - started[2], 2000);
    EXPECT_EQ(script.tunnelsStarted, 4);
    EXPECT_EQ(script.proxiesClosed, 4) << "each rebuild's proxy closed";
    EXPECT_EQ(readies, 1);
}

} // namespace
