// The wireless road over RemotePairing on a scaled clock: the records and discovery scripted, the
// CoreDevice layers and the HID session as doubles. What ends the road before discovery, the next
// route after a failed one, a tunnel lost after the ready, every discovered service closed, and
// how discovery fails.
#include "CoreDeviceDoubles.h"
#include "HidDoubleSession.h"
#include "LockdownBed.h"

#include "BridgeErrors.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

namespace {

using Json = nlohmann::json;
using tavrin::test::CoreDeviceScript;
using tavrin::test::FakeProxy;
using tavrin::test::HidDoubleSession;
using tavrin::test::kBedUdid;

constexpr char kRecordOfBed[] = "00008101-000a1b2c3d4e5f60";

// How discovery goes wrong, when it does.
enum class Discovery { Answers, Hangs, NoListener, Prerequisite, OtherFailure, RecordsUnreadable };

struct RoutesScript {
    std::vector<std::string> identifiers;
    Discovery discovery = Discovery::Answers;
    int routes = 0;
    int discoveries = 0;
    std::optional<std::string> discoveredFor;
    std::vector<FakeProxy*> made;
};

class ScriptedRoutes final : public bridge::RemotePairingRoutes {
public:
    ScriptedRoutes(RoutesScript& routes, CoreDeviceScript& script) : routes_(routes), script_(script) {}

    std::vector<std::string> recordIdentifiers() override
    {
        if (routes_.discovery == Discovery::RecordsUnreadable)
            throw std::filesystem::filesystem_error("cannot open the folder", std::make_error_code(std::errc::permission_denied));
        return routes_.identifiers;
    }

    asio::awaitable<std::vector<std::unique_ptr<bridge::TunnelService>>> discoverTunnelServices(
        const std::string& identifier, const std::optional<std::string>&, std::chrono::steady_clock::duration) override
    {
        ++routes_.discoveries;
        routes_.discoveredFor = identifier;
        switch (routes_.discovery) {
        case Discovery::Answers:
        case Discovery::RecordsUnreadable: break;
        case Discovery::Hangs: {
            asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(1));
            co_await never.async_wait(asio::use_awaitable);
            break;
        }
        case Discovery::NoListener: throw bridge::MdnsDiscoveryError("Failed to open local mDNS listeners (UDP/5353)");
        case Discovery::Prerequisite:
            throw bridge::BridgePrerequisiteError("wireless_address_resolution_failed", "no usable addresses");
        case Discovery::OtherFailure: throw std::runtime_error("the browse broke");
        }
        std::vector<std::unique_ptr<bridge::TunnelService>> services;
        for (int i = 0; i < routes_.routes; ++i) {
            auto service = std::make_unique<FakeProxy>(script_, nullptr);
            ++script_.proxiesStarted;
            routes_.made.push_back(service.get());
            services.push_back(std::move(service));
        }
        co_return services;
    }

private:
    RoutesScript& routes_;
    CoreDeviceScript& script_;
};

// The session's own road on the bed, its HID session the double; the road's failure, if any.
std::exception_ptr runRoad(tavrin::test::LockdownBed& bed, CoreDeviceScript& script, RoutesScript& routes,
                           std::optional<std::string> udid,
                           std::function<bool(const HidDoubleSession&)> endsAfterReady = {})
{
    std::exception_ptr failure;
    const auto outcome = bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
        bridge::TouchSessionDependencies dependencies;
        dependencies.coreDevice = std::make_shared<tavrin::test::FakeCoreDevice>(script);
        dependencies.remotePairingRoutes = std::make_shared<ScriptedRoutes>(routes, script);
        dependencies.limits = bridge::TouchSessionLimits{}.scaled(0.02);
        HidDoubleSession session(channel, 120, udid, "wireless", std::nullopt, std::move(dependencies));
        session.ownRemotePairingRoad = true;
        session.endsAfterReady = endsAfterReady;
        try {
            co_await session.connectViaRemotePairing();
        } catch (...) {
            failure = std::current_exception();
        }
        co_await session.cleanup();
    });
    tavrin::test::expectNoFailure(outcome);
    return failure;
}

struct RoadCase {
    const char* what;
    std::optional<std::string> udid;
    std::vector<std::string> identifiers;
    int routes;
    int failedTunnels;     // the first routes' tunnel starts that fail
    bool loseAfterReady;   // the serving route's tunnel dies after the ready
    std::string code;      // empty: the road serves and ends normally
    std::string message;   // of that failure, when checked
    int discoveries;
    std::vector<std::string> retries; // "wireless_route_retry" messages
};

TEST(RemotePairingRoad, TakesTheRecordsRoutesInTurnAndClosesThemAll)
{
    const std::string noRecord = "This PC has no RemotePairing record for the device. Connect it by USB once, unlock it, and "
                                 "let the bridge finish wireless provisioning before using wireless control.";
    const std::string retry1 = "Wireless route 1 failed; trying the next discovered address.";
    const std::vector<RoadCase> cases = {
        {"no UDID: nothing is discovered", std::nullopt, {kRecordOfBed}, 1, 0, false, "wireless_remote_pairing_required",
         "Wireless CoreDevice control requires a known Apple UDID and a USB provisioning pass.", 0, {}},
        {"no record of this phone", kBedUdid, {"00008030-0011223344556677"}, 1, 0, false,
         "wireless_remote_pairing_required", noRecord, 0, {}},
        {"the first of two routes fails: the second serves", kBedUdid, {kRecordOfBed}, 2, 1, false, "", "", 1, {retry1}},
        {"both routes fail", kBedUdid, {kRecordOfBed}, 2, 2, false, "wireless_remote_pairing_failed",
         "All discovered wireless control routes failed.", 1, {retry1}},
        {"nothing discovered", kBedUdid, {kRecordOfBed}, 0, 0, false, "wireless_device_not_discoverable",
         "No RemotePairing service was discovered. Keep the iPhone unlocked on the same LAN and allow mDNS through the "
         "system's firewall.",
         1, {}},
        {"the tunnel is lost after the ready", kBedUdid, {kRecordOfBed}, 2, 0, true, "apple_connection_lost",
         "The RemotePairing control transport disconnected.", 1, {}},
    };
    for (const RoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        tavrin::test::LockdownBed bed;
        CoreDeviceScript script;
        script.rsdUdid = kBedUdid;
        script.failTunnelsUntil = c.failedTunnels;
        RoutesScript routes;
        routes.identifiers = c.identifiers;
        routes.routes = c.routes;
        const std::exception_ptr failure = runRoad(bed, script, routes, c.udid, [&c, &routes](const HidDoubleSession&) {
            if (!c.loseAfterReady)
                return true;
            routes.made.at(0)->tunnel->die({bridge::TunnelReaderState::End::Failed, "ConnectionResetError", "reset"});
            return false;
        });
        if (c.code.empty()) {
            EXPECT_FALSE(failure) << bridge::failureText(failure);
        } else {
            EXPECT_EQ(bridge::prerequisiteCode(failure), c.code) << bridge::failureText(failure);
            EXPECT_EQ(bridge::failureText(failure), c.message);
        }
        EXPECT_EQ(routes.discoveries, c.discoveries);
        if (c.discoveries > 0) {
            EXPECT_EQ(routes.discoveredFor, kRecordOfBed) << "the record's own identifier";
        }
        std::vector<std::string> retries;
        for (const Json& event : bed.output.events())
            if (event.value("event", "") == "warning" && event.value("code", "") == "wireless_route_retry")
                retries.push_back(event.value("message", ""));
        EXPECT_EQ(retries, c.retries);
        EXPECT_EQ(script.proxiesClosed, script.proxiesStarted) << "every discovered service closed";
        const int running = script.tunnelsStarted - script.tunnelsFailed;
        EXPECT_EQ(script.tunnelsExited, running) << "every tunnel ended";
    }
}

// What ends the road at discovery: each failure with its own code, and the scaled 27 s limit.
TEST(RemotePairingRoad, DiscoveryFailuresEndTheRoadWithTheirCodes)
{
    struct Case {
        const char* what;
        Discovery discovery;
        std::string code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"past the browse time and its grace", Discovery::Hangs, "wireless_device_not_discoverable",
         "RemotePairing discovery timed out. Keep the iPhone unlocked on the same LAN and allow mDNS through the "
         "system's firewall."},
        {"no multicast listener", Discovery::NoListener, "wireless_discovery_unavailable",
         "Failed to open local mDNS listeners (UDP/5353)"},
        {"a prerequisite passes on", Discovery::Prerequisite, "wireless_address_resolution_failed", "no usable addresses"},
        {"any other failure", Discovery::OtherFailure, "wireless_remote_pairing_failed",
         "RemotePairing discovery failed: RuntimeError: the browse broke"},
        {"the records cannot be read", Discovery::RecordsUnreadable, "wireless_remote_pairing_failed", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tavrin::test::LockdownBed bed;
        CoreDeviceScript script;
        RoutesScript routes;
        routes.identifiers = {kRecordOfBed};
        routes.discovery = c.discovery;
        routes.routes = 1;
        const auto started = std::chrono::steady_clock::now();
        const std::exception_ptr failure = runRoad(bed, script, routes, std::string(kBedUdid));
        EXPECT_EQ(bridge::prerequisiteCode(failure), c.code) << bridge::failureText(failure);
        if (!c.message.empty()) {
            EXPECT_EQ(bridge::failureText(failure), c.message);
        } else {
            EXPECT_EQ(bridge::failureText(failure).rfind("Unable to inspect local RemotePairing records: ", 0), 0u)
                << bridge::failureText(failure);
        }
        EXPECT_EQ(routes.discoveries, c.discovery == Discovery::RecordsUnreadable ? 0 : 1);
        if (c.discovery == Discovery::Hangs) {
            // 27 s scaled by 0.02.
            EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
        }
    }
}

} // namespace
