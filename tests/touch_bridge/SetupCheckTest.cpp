// The setup check against the simulated usbmuxd and phone, one case per outcome, on limits
// scaled down; and the Wi-Fi sync mode's events.
#include "LockdownBed.h"

#include "oneshot/SetupCheck.h"
#include "oneshot/WifiSync.h"
#include "session/LockdownConnect.h"

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;
using tavrin::sim::AmfiReveal;
using tavrin::sim::LockdownBehaviour;
using tavrin::sim::SimulatedPhone;
using tavrin::sim::TrustAnswer;
using tavrin::test::kBedUdid;
using tavrin::test::LockdownBed;
using tavrin::test::unpairedPhone;

constexpr double Scale = 0.05;

// The phone pairs with this computer once, so that the check finds a pairing it accepts.
void pairOnce(LockdownBed& bed)
{
    const auto outcome = bed.run([](bridge::BridgeChannel&) -> asio::awaitable<void> {
        auto client = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB", true, std::chrono::seconds(5));
        co_await client->close();
    });
    tavrin::test::expectNoFailure(outcome);
}

std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

struct SetupCase {
    const char* name;
    std::function<void(SimulatedPhone&)> phone;
    bool pairFirst = false;
    bool requestTrust = false;
    bool wireless = false;
    bool projectionActive = false;
    const char* backend = nullptr;
    Json expected;
    // After pairing the phone forgets this computer, so the saved pairing no longer opens a session.
    bool phoneForgets = false;
};

std::string caseName(const testing::TestParamInfo<SetupCase>& info)
{
    return info.param.name;
}

// The limits scaled down, but for the check with a trust request: a pairing makes its host key
// first (RSA, seconds on a loaded machine), and the trust answer's own limit must come well
// before the whole check's, as it does at full scale.
bridge::SetupCheckLimits testLimits()
{
    bridge::SetupCheckLimits limits = bridge::SetupCheckLimits{}.scaled(Scale);
    limits.withTrustRequest = std::chrono::seconds(15);
    limits.trustAnswer /= 5;
    return limits;
}

class SetupCheckOutcome : public testing::TestWithParam<SetupCase> {};

TEST_P(SetupCheckOutcome, GivesTheOutcomeOfItsRow)
{
    const SetupCase& row = GetParam();
    LockdownBed bed;
    SimulatedPhone phone = unpairedPhone();
    if (row.phone)
        row.phone(phone);
    bed.usbmuxd.addPhone(phone);
    if (row.pairFirst)
        pairOnce(bed);
    if (row.phoneForgets) {
        std::lock_guard guard(phone.trustStore->lock);
        phone.trustStore->pairedHosts.clear();
    }
    if (row.backend)
        platform::env::set("TAVRIN_USB_CONTROL_BACKEND", row.backend);

    Json result;
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = bed.run([&](bridge::BridgeChannel&) -> asio::awaitable<void> {
        bridge::SetupCheckRequest request{kBedUdid, row.wireless, row.requestTrust, row.projectionActive};
        bridge::SetupCheckLimits limits = testLimits();
        result = co_await bridge::check_setup_async(request, limits);
    });
    const auto elapsed = std::chrono::steady_clock::now() - started;
    platform::env::unset("TAVRIN_USB_CONTROL_BACKEND");
    tavrin::test::expectNoFailure(outcome);

    for (const auto& [key, value] : row.expected.items())
        EXPECT_EQ(result.value(key, Json()), value) << key << " in " << result.dump();
    if (result["state"] == "Completed") {
        std::vector<std::string> order{"state", "udid"};
        if (result.contains("backend"))
            order.push_back("backend");
        order.push_back("developer_mode_query");
        EXPECT_EQ(keysOf(result), order) << result.dump();
    } else {
        std::vector<std::string> order{"state", "code"};
        if (result.contains("detail"))
            order.push_back("detail");
        order.insert(order.end(), {"failure_stage", "developer_mode_query"});
        if (result.contains("error_type"))
            order.push_back("error_type");
        EXPECT_EQ(keysOf(result), order) << result.dump();
        EXPECT_LE(result.value("detail", std::string()).size(), 300U);
    }
    // No check outlives its own limit (the one with a trust request is the longest) by more than
    // the close.
    EXPECT_LT(elapsed, testLimits().withTrustRequest + std::chrono::seconds(2));
    EXPECT_TRUE(bed.usbmuxd.waitUntilIdle(5000)) << "the check's lockdown connections closed within 5 s";
}

Json row(std::initializer_list<std::pair<const char*, const char*>> members)
{
    Json expected = Json::object();
    for (const auto& [key, value] : members)
        expected[key] = value;
    return expected;
}

const auto developerModeOff = [](SimulatedPhone& phone) { phone.developerMode = false; };

INSTANTIATE_TEST_SUITE_P(
    Rows, SetupCheckOutcome,
    testing::Values(
        SetupCase{"IdentityMismatch", [](SimulatedPhone& phone) { phone.reportedUdid = "00008030-0011223344556677"; },
                  false, false, false, false, nullptr,
                  row({{"state", "Invalid"}, {"code", "device_identity_mismatch"}, {"failure_stage", "verify_identity"},
                       {"developer_mode_query", "not_run"}})},
        SetupCase{"SavedPairingRejected", nullptr, true, true, false, false, nullptr,
                  row({{"state", "Incomplete"}, {"code", "pair_record_rejected"},
                       {"failure_stage", "validate_saved_pairing"}, {"developer_mode_query", "not_run"}}),
                  true},
        SetupCase{"NotTrustedWithoutRequest", nullptr, false, false, false, false, nullptr,
                  row({{"state", "Incomplete"}, {"code", "apple_device_not_trusted"},
                       {"failure_stage", "validate_saved_pairing"}, {"developer_mode_query", "not_run"}})},
        SetupCase{"NoTrustRequestWhileMirroring", nullptr, false, true, false, true, nullptr,
                  row({{"state", "Incomplete"}, {"code", "apple_device_not_trusted"},
                       {"failure_stage", "validate_saved_pairing"}})},
        SetupCase{"TrustPending", [](SimulatedPhone& phone) { phone.trust = TrustAnswer::Pending; }, false, true, false,
                  false, nullptr,
                  row({{"state", "Incomplete"}, {"code", "trust_confirmation_pending"},
                       {"failure_stage", "await_trust_confirmation"}, {"developer_mode_query", "not_run"}})},
        SetupCase{"TrustDenied", [](SimulatedPhone& phone) { phone.trust = TrustAnswer::Deny; }, false, true, false,
                  false, nullptr,
                  row({{"state", "Invalid"}, {"code", "trust_denied"}, {"failure_stage", "await_trust_confirmation"},
                       {"developer_mode_query", "not_run"}})},
        SetupCase{"PhoneLocked", [](SimulatedPhone& phone) { phone.trust = TrustAnswer::Locked; }, false, true, false,
                  false, nullptr,
                  row({{"state", "Incomplete"}, {"code", "apple_device_locked"},
                       {"failure_stage", "await_trust_confirmation"}})},
        SetupCase{"TrustAcceptedAndComplete", nullptr, false, true, false, false, nullptr,
                  row({{"state", "Completed"}, {"udid", kBedUdid}, {"developer_mode_query", "enabled"}})},
        SetupCase{"DeveloperModeRequired", developerModeOff, true, false, false, false, nullptr,
                  row({{"state", "Incomplete"}, {"code", "developer_mode_required"},
                       {"failure_stage", "query_developer_mode"}, {"developer_mode_query", "disabled"}})},
        SetupCase{"DeveloperModeRevealed", developerModeOff, true, true, false, false, nullptr,
                  row({{"state", "Incomplete"}, {"code", "developer_mode_revealed"},
                       {"failure_stage", "reveal_developer_mode"}, {"developer_mode_query", "disabled"}})},
        SetupCase{"RevealRejected",
                  [](SimulatedPhone& phone) {
                      phone.developerMode = false;
                      phone.amfiReveal = AmfiReveal::Reject;
                  },
                  true, true, false, false, nullptr,
                  row({{"state", "Incomplete"}, {"code", "developer_mode_reveal_failed"},
                       {"detail", "The iPhone rejected the Developer Mode reveal request."},
                       {"failure_stage", "reveal_developer_mode"}, {"developer_mode_query", "disabled"}})},
        SetupCase{"RevealFailed",
                  [](SimulatedPhone& phone) {
                      phone.developerMode = false;
                      phone.amfiReveal = AmfiReveal::Close;
                  },
                  true, true, false, false, nullptr,
                  row({{"state", "Incomplete"}, {"code", "developer_mode_reveal_failed"},
                       {"failure_stage", "reveal_developer_mode"}, {"error_type", "ConnectionTerminatedError"}})},
        SetupCase{"WdaBackendOverUsb", nullptr, true, false, false, false, "WdA",
                  row({{"state", "Completed"}, {"backend", "wda"}, {"developer_mode_query", "enabled"}})},
        SetupCase{"WirelessWithWifiSyncOff", nullptr, true, false, true, false, "wda",
                  row({{"state", "Incomplete"}, {"code", "wireless_pairing_required"},
                       {"failure_stage", "check_wifi_sync"}, {"developer_mode_query", "enabled"}})},
        SetupCase{"WirelessWithWifiSyncOn", [](SimulatedPhone& phone) { phone.wifiSync = true; }, true, false, true,
                  false, "wda", row({{"state", "Completed"}, {"udid", kBedUdid}})},
        SetupCase{"DropWhileMirroring", [](SimulatedPhone& phone) { phone.locked = true; }, false, false, false, true,
                  nullptr,
                  row({{"state", "Unknown"}, {"code", "apple_connection_lost"}, {"failure_stage", "open_lockdown"},
                       {"developer_mode_query", "not_run"}})},
        SetupCase{"StallWhileMirroring", [](SimulatedPhone& phone) { phone.lockdown = LockdownBehaviour::Stall; },
                  false, false, false, true, nullptr,
                  row({{"state", "Unknown"}, {"code", "apple_connection_lost"}, {"error_type", "TimeoutError"}})},
        SetupCase{"StallOutsideMirroring", [](SimulatedPhone& phone) { phone.lockdown = LockdownBehaviour::Stall; },
                  false, false, false, false, nullptr,
                  row({{"state", "Unknown"}, {"code", "timeouterror"}, {"error_type", "TimeoutError"}})}),
    caseName);

TEST(SetupCheckOutcome, CompletedWirelessCheckIgnoresWdaAndReportsNoBackend)
{
    LockdownBed bed;
    SimulatedPhone phone = unpairedPhone();
    phone.wifiSync = true;
    bed.usbmuxd.addPhone(phone);
    pairOnce(bed);
    platform::env::set("TAVRIN_USB_CONTROL_BACKEND", "WDA");
    Json result;
    const auto outcome = bed.run([&](bridge::BridgeChannel&) -> asio::awaitable<void> {
        const bridge::SetupCheckRequest request{kBedUdid, true, false, false};
        bridge::SetupCheckLimits limits = testLimits();
        result = co_await bridge::check_setup_async(request, limits);
    });
    platform::env::unset("TAVRIN_USB_CONTROL_BACKEND");
    tavrin::test::expectNoFailure(outcome);
    EXPECT_EQ(result.dump(), Json({{"state", "Completed"}, {"udid", kBedUdid}, {"developer_mode_query", "enabled"}}).dump());
}

struct WifiCase {
    const char* name;
    std::optional<bool> before;
    bool settable;
    bool expectedResult;
    std::vector<std::string> expectedEvents;
    std::optional<bool> changed;
};

std::string wifiCaseName(const testing::TestParamInfo<WifiCase>& info)
{
    return info.param.name;
}

class WifiSyncMode : public testing::TestWithParam<WifiCase> {};

TEST_P(WifiSyncMode, WritesItsEvents)
{
    const WifiCase& row = GetParam();
    LockdownBed bed;
    SimulatedPhone phone = unpairedPhone();
    phone.wifiSync = row.before;
    phone.wifiSyncSettable = row.settable;
    bed.usbmuxd.addPhone(phone);
    pairOnce(bed);
    bool enabled = !row.expectedResult;
    const auto outcome = bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
        const std::optional<std::string> udid = std::string(kBedUdid);
        const bridge::TouchSessionLimits limits = bridge::TouchSessionLimits{}.scaled(Scale);
        enabled = co_await bridge::enable_wifi_sync_async(channel, udid, limits);
    });
    tavrin::test::expectNoFailure(outcome);
    EXPECT_EQ(enabled, row.expectedResult);
    const std::vector<nlohmann::json> events = bed.output.events();
    std::vector<std::string> names;
    for (const auto& event : events)
        names.push_back(event["event"].get<std::string>() + ":" + event.value("code", ""));
    EXPECT_EQ(names, row.expectedEvents);
    ASSERT_FALSE(events.empty());
    if (row.changed) {
        EXPECT_EQ(events.back()["udid"], kBedUdid);
        EXPECT_EQ(events.back()["changed"], *row.changed);
    } else {
        std::vector<std::string> keys;
        for (const auto& item : events.back().items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"code", "event", "message"}));
        EXPECT_EQ(events.back()["message"], "device rejected EnableWifiConnections=true");
    }
    EXPECT_TRUE(bed.usbmuxd.waitUntilIdle(5000)) << "the Wi-Fi sync mode's lockdown closed within 5 s";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WifiSyncMode,
    testing::Values(WifiCase{"MissingIsOffAndGetsSet", std::nullopt, true, true,
                             {"status:enabling_wifi_sync", "wifi_sync_enabled:"}, true},
                    WifiCase{"OffGetsSet", false, true, true, {"status:enabling_wifi_sync", "wifi_sync_enabled:"}, true},
                    WifiCase{"AlreadyOn", true, true, true, {"status:enabling_wifi_sync", "wifi_sync_enabled:"}, false},
                    WifiCase{"PhoneIgnoresTheSetting", false, false, false,
                             {"status:enabling_wifi_sync", "error:wifisyncerror"}, std::nullopt}),
    wifiCaseName);

} // namespace
