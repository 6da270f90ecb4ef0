// The road past lockdown on a scaled clock: lockdown from the simulated usbmuxd and phone, the
// CoreDevice layers and RemotePairing as doubles, the HID session as a double that declares ready
// or does not. What ends the start, what is closed on the way out, the wireless fall-back, the
// provisioning that never fails the wired start, and a cancellation in the middle of the close.
#include "CoreDeviceDoubles.h"
#include "DisconnectPlan.h"
#include "HidDoubleSession.h"
#include "LockdownBed.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "session/LockdownConnect.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::json;
using tavrin::test::CoreDeviceScript;
using tavrin::test::DisconnectPlan;
using tavrin::test::HidDoubleSession;
using tavrin::test::kBedUdid;

constexpr char kOtherUdid[] = "00008030-0011223344556677";
// The 45 s readiness limit becomes 0.9 s, the 30 s provisioning budget 0.6 s.
constexpr double Scale = 0.02;

// RemotePairing over the USB lockdown, as scripted.
struct PairingScript {
    enum class Open { Works, Hangs, Fails };
    Open open = Open::Works;
    bool newPairing = false; // the first autopair connect completes a new pairing
    int opened = 0;
    int closed = 0;
    std::vector<bool> connects; // the autopair flag of each connect
};

class ScriptedPairingService final : public bridge::RemotePairingLockdownService {
public:
    explicit ScriptedPairingService(PairingScript& script) : script_(script) {}
    asio::awaitable<void> connect(bool autopair) override
    {
        script_.connects.push_back(autopair);
        if (autopair && script_.newPairing)
            throw bridge::RemotePairingNewPairing("the phone closed the control connection after pairing");
        co_return;
    }
    asio::awaitable<void> close() override
    {
        ++script_.closed;
        co_return;
    }

private:
    PairingScript& script_;
};

class ScriptedPairing final : public bridge::RemotePairingServices {
public:
    explicit ScriptedPairing(PairingScript& script) : script_(script) {}
    asio::awaitable<std::unique_ptr<bridge::RemotePairingLockdownService>> openLockdownPairingService(
        bridge::BridgeLockdownClient&) override
    {
        ++script_.opened;
        if (script_.open == PairingScript::Open::Fails)
            throw bridge::DeviceFailure(bridge::DeviceFailureKind::ConnectionFailed, "pairing service reset");
        if (script_.open == PairingScript::Open::Hangs) {
            bridge::AsyncEvent never(co_await asio::this_coro::executor);
            co_await never.wait();
        }
        co_return std::make_unique<ScriptedPairingService>(script_);
    }

private:
    PairingScript& script_;
};

struct RoadRun {
    std::exception_ptr failure;
    std::vector<Json> events;
    std::optional<std::string> udid;
    int hidSessions = 0;
    int remotePairingRoads = 0;
    int preflights = 0;
    int wdaRuns = 0;
};

class RoadBed {
public:
    explicit RoadBed(std::string reportedUdid = "")
    {
        auto phone = tavrin::test::unpairedPhone(kBedUdid);
        phone.reportedUdid = std::move(reportedUdid);
        bed.usbmuxd.addPhone(phone);
        script.rsdUdid = kBedUdid;
    }

    bridge::TouchSessionDependencies dependencies()
    {
        bridge::TouchSessionDependencies made;
        made.coreDevice = std::make_shared<tavrin::test::FakeCoreDevice>(script);
        made.remotePairing = std::make_shared<ScriptedPairing>(pairing);
        made.limits = limits;
        return made;
    }

    // The lockdown from usbmux, then the road past it, then the entry's clean-up.
    RoadRun run(const std::string& transport, std::optional<std::string> selected,
                const std::function<void(HidDoubleSession&)>& arrange)
    {
        RoadRun run;
        const auto outcome = bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
            auto lockdown = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB");
            HidDoubleSession session(channel, 120, selected, transport, std::nullopt, dependencies());
            arrange(session);
            try {
                co_await session.connectPastLockdown(*lockdown);
            } catch (...) {
                run.failure = std::current_exception();
            }
            co_await session.cleanup();
            co_await lockdown->close();
            run.udid = session.udid;
            run.hidSessions = session.hidSessions;
            run.remotePairingRoads = session.remotePairingRoads;
            run.preflights = session.preflights;
            run.wdaRuns = session.wdaRuns;
        });
        tavrin::test::expectNoFailure(outcome);
        run.events = bed.output.events();
        return run;
    }

    tavrin::test::LockdownBed bed;
    CoreDeviceScript script;
    PairingScript pairing;
    bridge::TouchSessionLimits limits = bridge::TouchSessionLimits{}.scaled(Scale);
};

std::vector<std::string> codesOf(const std::vector<Json>& events, const std::string& kind)
{
    std::vector<std::string> codes;
    for (const Json& event : events)
        if (event.value("event", "") == kind)
            codes.push_back(event.value("code", ""));
    return codes;
}

const Json* stepOf(const std::vector<Json>& events, const std::string& step)
{
    for (const Json& event : events)
        if (event.value("event", "") == "diagnostic" && event.value("step", "") == step)
            return &event;
    return nullptr;
}

std::vector<std::string> warningMessages(const std::vector<Json>& events, const std::string& code)
{
    std::vector<std::string> messages;
    for (const Json& event : events)
        if (event.value("event", "") == "warning" && event.value("code", "") == code)
            messages.push_back(event.value("message", ""));
    return messages;
}

void expectAllClosed(const CoreDeviceScript& script)
{
    EXPECT_EQ(script.proxiesClosed, script.proxiesStarted) << "every proxy closed";
    const int running = script.tunnelsStarted - script.tunnelsFailed;
    EXPECT_EQ(script.tunnelsExited, running) << "every tunnel ended";
    EXPECT_EQ(script.interfacesClosed, running) << "every userspace interface closed";
    EXPECT_EQ(script.dialPlanesClosed, script.dialPlanesOpened) << "every dial plane closed";
    EXPECT_EQ(script.rsdClosed, script.rsdOpened) << "every RSD connection closed";
}

struct RoadCase {
    const char* what;
    std::string transport;
    std::optional<std::string> selected;
    std::string reportedUdid; // lockdown's UniqueDeviceID when not the listed one
    std::function<void(CoreDeviceScript&)> script;
    HidDoubleSession::Hid hid;
    std::string code;    // the prerequisite code that ends the start; empty: it ends normally
    std::string message; // of that failure, when checked
    int tunnels;
    int remotePairingRoads;
    std::vector<std::string> warnings; // "coredevice_proxy_unavailable" messages
};

TEST(TunnelSupervisor, EndsTheStartAsEachFailureSaysAndClosesWhatItOpened)
{
    const std::string proxyGone = "CoreDeviceProxy unavailable; trying RemotePairing.";
    const std::string beforeReady = "Network CoreDevice tunnel failed before readiness; trying RemotePairing.";
    const auto none = [](CoreDeviceScript&) {};
    const std::vector<RoadCase> cases = {
        {"ready, then the input loop ends", "usb", kBedUdid, "", none, HidDoubleSession::Hid::Serve, "", "", 1, 0, {}},
        {"no selected UDID: the lockdown's is adopted and RSD must match it", "usb", std::nullopt, "", none,
         HidDoubleSession::Hid::Serve, "", "", 1, 0, {}},
        {"USB proxy refused", "usb", kBedUdid, "", [](CoreDeviceScript& s) { s.refuseProxy = true; },
         HidDoubleSession::Hid::Serve, "wired_control_service_unavailable",
         "The device does not provide the USB CoreDevice tunnel service. Unlock/reconnect the device or explicitly "
         "select wireless control.",
         0, 0, {}},
        {"wireless proxy refused: warning, then the RemotePairing road", "wireless", kBedUdid, "",
         [](CoreDeviceScript& s) { s.refuseProxy = true; }, HidDoubleSession::Hid::Serve, "", "", 0, 1, {proxyGone}},
        {"no ready within the limit", "usb", kBedUdid, "", none, HidDoubleSession::Hid::NeverReady,
         "control_service_start_timeout", "CoreDevice/RSD/HID did not become ready in time.", 1, 0, {}},
        {"wireless, no ready: the RemotePairing road", "wireless", kBedUdid, "", none,
         HidDoubleSession::Hid::NeverReady, "", "", 1, 1, {beforeReady}},
        {"touch surface never published: 12 tries, each over a new tunnel", "usb", kBedUdid, "", none,
         HidDoubleSession::Hid::SurfaceMissing, "touch_surface_unavailable", "", 13, 0, {}},
        {"lockdown names another phone", "usb", kBedUdid, kOtherUdid, none, HidDoubleSession::Hid::Serve,
         "device_identity_mismatch", "The connected iPhone does not match the selected device; refusing control.", 0, 0, {}},
        {"RSD names another phone", "usb", kBedUdid, "", [](CoreDeviceScript& s) { s.rsdUdid = kOtherUdid; },
         HidDoubleSession::Hid::Serve, "device_identity_mismatch", "RSD identity does not match the selected device.", 1,
         0, {}},
        {"RSD names no phone", "usb", std::nullopt, "", [](CoreDeviceScript& s) { s.rsdUdid.clear(); },
         HidDoubleSession::Hid::Serve, "device_identity_mismatch", "RSD identity does not match the selected device.", 1,
         0, {}},
        {"no userspace stack", "usb", kBedUdid, "", [](CoreDeviceScript& s) { s.userspaceDial = false; },
         HidDoubleSession::Hid::Serve, "userspace_tunnel_unavailable",
         "The selected CoreDevice tunnel did not provide the required userspace network stack.", 1, 0, {}},
        {"a tunnel failure before the first ready ends the start on USB", "usb", kBedUdid, "",
         [](CoreDeviceScript& s) { s.failTunnelsFrom = 1; }, HidDoubleSession::Hid::Serve, "", "", 1, 0, {}},
    };
    for (const RoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        RoadBed road(c.reportedUdid);
        c.script(road.script);
        const RoadRun run = road.run(c.transport, c.selected, [&](HidDoubleSession& session) {
            session.hid = c.hid;
            session.endsAfterReady = [](const HidDoubleSession&) { return true; };
        });
        const bool connectionFailure = road.script.failTunnelsFrom == 1;
        if (c.code.empty() && !connectionFailure) {
            EXPECT_FALSE(run.failure) << bridge::failureText(run.failure);
        } else if (connectionFailure) {
            EXPECT_EQ(bridge::failureTypeName(run.failure), "ConnectionFailedError");
        } else {
            EXPECT_EQ(bridge::prerequisiteCode(run.failure), c.code) << bridge::failureText(run.failure);
            if (!c.message.empty()) {
                EXPECT_EQ(bridge::failureText(run.failure), c.message);
            }
        }
        EXPECT_EQ(road.script.tunnelsStarted, c.tunnels);
        EXPECT_EQ(run.remotePairingRoads, c.remotePairingRoads);
        EXPECT_EQ(warningMessages(run.events, "coredevice_proxy_unavailable"), c.warnings);
        EXPECT_EQ(codesOf(run.events, "status").size(),
                  c.hid == HidDoubleSession::Hid::SurfaceMissing ? 11u : 0u)
            << "a start that never reached ready reports no recovery";
        EXPECT_EQ(run.udid, std::optional<std::string>(kBedUdid));
        EXPECT_EQ(road.pairing.opened, c.transport == "usb" && c.reportedUdid.empty() ? 1 : 0)
            << "provisioned once per process, on USB only";
        expectAllClosed(road.script);
        if (road.script.refuseProxy) {
            const Json* rejected = stepOf(run.events, "coredevice_service_rejected");
            ASSERT_NE(rejected, nullptr);
            EXPECT_EQ((*rejected)["detail"], "InvalidService for <device>");
            EXPECT_EQ((*rejected)["error_type"], "InvalidServiceError");
        }
    }
}

TEST(TunnelSupervisor, ReportsTheLockdownAndTheRouteBeforeTheTunnel)
{
    RoadBed road;
    const RoadRun run = road.run("usb", kBedUdid, [](HidDoubleSession& session) {
        session.endsAfterReady = [](const HidDoubleSession&) { return true; };
    });
    EXPECT_FALSE(run.failure);
    const Json* context = stepOf(run.events, "device_context");
    ASSERT_NE(context, nullptr);
    EXPECT_EQ((*context)["phase"], "lockdown");
    EXPECT_EQ((*context)["ios_version"], "17.4");
    EXPECT_EQ((*context)["product_type"], "iPhone14,2");
    EXPECT_EQ((*context)["client_type"], "BridgePlistUsbmuxLockdownClient");
    EXPECT_EQ((*context)["route"], "apple_usbmux");
    EXPECT_EQ((*context)["backend_policy"], "upstream_default");
    const Json* state = stepOf(run.events, "lockdown_session_state");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ((*state)["session_active"], false);
    const Json* start = stepOf(run.events, "coredevice_service_start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ((*start)["service"], "com.apple.internal.devicecompute.CoreDeviceProxy");
    EXPECT_EQ((*start)["phase"], "tunnel");
}

struct ProvisionCase {
    const char* what;
    PairingScript::Open open;
    bool newPairing;
    bool provisioned;
    std::vector<std::string> warnings;
    std::string errorType; // of the warning
    std::string detail;    // of "wireless_provision_failure"
    int opened;
    int closed;
};

TEST(TunnelSupervisor, ProvisioningNeverFailsTheWiredStart)
{
    const std::vector<ProvisionCase> cases = {
        {"record created or verified", PairingScript::Open::Works, false, true, {}, "", "", 1, 1},
        {"a new pairing is verified over a reopened service", PairingScript::Open::Works, true, true, {}, "", "", 2, 2},
        {"the service hangs: the budget ends it", PairingScript::Open::Hangs, false, false,
         {"Optional wireless provisioning exceeded its total time budget; continuing wired startup."}, "TimeoutError", "",
         1, 0},
        {"the service fails", PairingScript::Open::Fails, false, false,
         {"RemotePairing provisioning did not complete: ConnectionFailedError: pairing service reset"},
         "ConnectionFailedError", "stage=open_usb_pairing_service site=RemotePairingServices::openLockdownPairingService",
         1, 0},
    };
    for (const ProvisionCase& c : cases) {
        SCOPED_TRACE(c.what);
        RoadBed road;
        road.pairing.open = c.open;
        road.pairing.newPairing = c.newPairing;
        const RoadRun run = road.run("usb", kBedUdid, [](HidDoubleSession& session) {
            session.endsAfterReady = [](const HidDoubleSession&) { return true; };
        });
        EXPECT_FALSE(run.failure) << bridge::failureText(run.failure);
        EXPECT_EQ(run.hidSessions, 1) << "the wired start went on";
        EXPECT_EQ(warningMessages(run.events, "wireless_remote_pairing_provision_failed"), c.warnings);
        for (const Json& event : run.events)
            if (event.value("code", "") == "wireless_remote_pairing_provision_failed") {
                EXPECT_EQ(event.value("error_type", ""), c.errorType);
            }
        const Json* result = stepOf(run.events, "wireless_provision_result");
        ASSERT_NE(result, nullptr);
        EXPECT_EQ((*result)["provision_ok"], c.provisioned);
        const Json* failure = stepOf(run.events, "wireless_provision_failure");
        EXPECT_EQ(failure ? (*failure)["detail"].get<std::string>() : std::string(), c.detail);
        EXPECT_EQ(road.pairing.opened, c.opened);
        EXPECT_EQ(road.pairing.closed, c.closed) << "every opened pairing service closed";
        if (c.newPairing) {
            EXPECT_EQ(road.pairing.connects, (std::vector<bool>{true, false}));
        }
    }
}

TEST(TunnelSupervisor, ACancellationDuringTheCloseStopsNoLaterStep)
{
    RoadBed road;
    road.script.rsdCloseHangs = true;
    // Closes get their full time, so the cancellation surely comes while RSD's close waits.
    road.limits.serviceCleanup = std::chrono::seconds(2);
    std::exception_ptr failure;
    bool finished = false;
    const auto outcome = road.bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
        const asio::any_io_executor executor = co_await asio::this_coro::executor;
        road.script.rsdClosing = std::make_shared<bridge::AsyncEvent>(executor);
        auto lockdown = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB");
        HidDoubleSession session(channel, 120, std::string(kBedUdid), "usb", std::nullopt, road.dependencies());
        session.endsAfterReady = [](const HidDoubleSession&) { return true; };
        session.servesBeforeEnd = std::chrono::milliseconds(0);
        asio::cancellation_signal cancel;
        bridge::AsyncEvent done(executor);
        asio::co_spawn(executor, session.connectPastLockdown(*lockdown),
                       asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr ended) {
                           failure = ended;
                           finished = true;
                           done.set();
                       }));
        co_await road.script.rsdClosing->wait();
        cancel.emit(asio::cancellation_type::terminal);
        co_await done.wait();
        co_await session.cleanup();
        co_await lockdown->close();
    });
    tavrin::test::expectNoFailure(outcome);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(bridge::isCancellation(failure)) << "the cancellation passes on after the last step: "
                                                 << bridge::failureTypeName(failure);
    EXPECT_EQ(road.script.rsdClosed, 0) << "RSD's close was cut off";
    EXPECT_EQ(road.script.rsdAborted, 1) << "the unfinished close dropped RSD's transport";
    EXPECT_EQ(road.script.dialPlanesClosed, 1);
    EXPECT_EQ(road.script.tunnelsExited, 1);
    EXPECT_EQ(road.script.interfacesClosed, 1);
    EXPECT_EQ(road.script.proxiesClosed, 1);
}


struct HookCase {
    const char* what;
    std::string transport;
    const char* modes;
    std::string code; // empty: the session goes on and ends normally
    std::vector<std::string> recoveryCodes;
    std::vector<std::string> hookWarnings;
};

TEST(TunnelSupervisor, TheTestHookCutsTheTransportAfterTheReady)
{
    const std::vector<HookCase> cases = {
        {"wireless: a lost transport ends the session", "wireless", "transport", "apple_connection_lost",
         {"recovery_triggered", "transport_failure_detected"},
         {"Closing the real transport socket for requested test 1/1."}},
        {"no own capture mux to close: the hook fails alone", "usb", "mux", "", {},
         {"Closing the real mux socket for requested test 1/1."}},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.what);
        const DisconnectPlan plan("1", c.modes);
        RoadBed road;
        const RoadRun run = road.run(c.transport, kBedUdid, [](HidDoubleSession& session) {
            // Serves well past the hook's moment (1 s scaled to 20 ms), then the input ends.
            session.endsAfterReady = [](const HidDoubleSession&) { return true; };
            session.servesBeforeEnd = std::chrono::milliseconds(300);
        });
        if (c.code.empty()) {
            EXPECT_FALSE(run.failure) << bridge::failureText(run.failure);
        } else {
            EXPECT_EQ(bridge::prerequisiteCode(run.failure), c.code);
            EXPECT_EQ(bridge::failureText(run.failure), "Wireless control disconnected; rediscovery is required.");
        }
        std::vector<std::string> recovery;
        std::vector<std::string> hook;
        for (const Json& event : run.events) {
            if (event.value("step", "") == "hid_recovery_event")
                recovery.push_back(event.value("code", ""));
            if (event.value("event", "") == "warning" && event.value("code", "").starts_with("diagnostic_"))
                hook.push_back(event.value("message", ""));
        }
        EXPECT_EQ(recovery, c.recoveryCodes);
        EXPECT_EQ(hook, c.hookWarnings);
        EXPECT_EQ(road.script.tunnelsStarted, 1) << "no rebuild";
        expectAllClosed(road.script);
    }
}

struct CheckCase {
    const char* what;
    std::string transport;
    std::optional<std::string> backend; // TAVRIN_USB_CONTROL_BACKEND
    int preflightFailsFrom;
    const char* hookModes; // the test hook, at 1 s scaled; nullptr: none
    std::string code;      // empty: the start ends normally
    int tunnels;
    int wdaRuns;
    std::vector<std::string> deferred; // "wireless_ddi_check_deferred" messages
    std::vector<std::string> recoveryCodes;
};

TEST(TunnelSupervisor, TheChecksOnTheLockdownDecideTheRoad)
{
    const std::string deferred = "Network DDI service unavailable; verifying wireless HID before USB preparation.";
    std::vector<std::string> failedRebuilds = {"recovery_triggered", "transport_failure_detected"};
    for (int attempt = 0; attempt < 3; ++attempt)
        failedRebuilds.insert(failedRebuilds.end(), {"recovery_started", "transport_reconnect_started",
                                                     "developer_image_check_started", "developer_image_check_failed",
                                                     "transport_reconnect_failed"});
    failedRebuilds.push_back("recovery_failed");
    const std::vector<CheckCase> cases = {
        {"the WebDriverAgent backend on USB replaces the tunnel", "usb", "Wda", 0, nullptr, "", 0, 1, {}, {}},
        {"the backend variable means nothing on wireless", "wireless", "wda", 0, nullptr, "", 1, 0, {}, {}},
        {"an unknown backend takes the tunnel", "usb", "other", 0, nullptr, "", 1, 0, {}, {}},
        {"wireless: the image service missing is deferred", "wireless", std::nullopt, 1, nullptr, "", 1, 0, {deferred}, {}},
        {"USB: the image service missing ends the start", "usb", std::nullopt, 1, nullptr,
         "developer_image_service_unavailable", 0, 0, {}, {}},
        {"the image check of every rebuild fails", "usb", std::nullopt, 2, "transport",
         "direct_hid_recovery_exhausted", 1, 0, {}, failedRebuilds},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.backend)
            platform::env::set("TAVRIN_USB_CONTROL_BACKEND", *c.backend);
        std::optional<DisconnectPlan> plan;
        if (c.hookModes)
            plan.emplace("1", c.hookModes);
        RoadBed road;
        const RoadRun run = road.run(c.transport, kBedUdid, [&](HidDoubleSession& session) {
            session.preflightFailsFrom = c.preflightFailsFrom;
            session.endsAfterReady = [](const HidDoubleSession&) { return true; };
            session.servesBeforeEnd = std::chrono::milliseconds(c.hookModes ? 60000 : 0);
        });
        platform::env::unset("TAVRIN_USB_CONTROL_BACKEND");
        if (c.code.empty()) {
            EXPECT_FALSE(run.failure) << bridge::failureText(run.failure);
        } else {
            EXPECT_EQ(bridge::prerequisiteCode(run.failure), c.code) << bridge::failureText(run.failure);
        }
        EXPECT_EQ(road.script.tunnelsStarted, c.tunnels);
        EXPECT_EQ(run.wdaRuns, c.wdaRuns);
        EXPECT_EQ(warningMessages(run.events, "wireless_ddi_check_deferred"), c.deferred);
        std::vector<std::string> recovery;
        for (const Json& event : run.events)
            if (event.value("step", "") == "hid_recovery_event")
                recovery.push_back(event.value("code", ""));
        EXPECT_EQ(recovery, c.recoveryCodes);
        const Json* context = stepOf(run.events, "device_context");
        ASSERT_NE(context, nullptr);
        EXPECT_EQ((*context)["backend_policy"], c.backend.value_or("upstream_default"));
        expectAllClosed(road.script);
    }
}

} // namespace
