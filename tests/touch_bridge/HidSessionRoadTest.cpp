// The HID session on the road past lockdown: the CoreDevice layers as doubles, the phone's
// display stream and Universal HID simulated, the test hook's faults "hid,transport": the HID
// connection closed under the session is repaired with the next generation, then the tunnel's
// death rebuilds the transport and a new media-gated HID session becomes ready again.
#include "CoreDeviceDoubles.h"
#include "DisconnectPlan.h"
#include "HidDoubleSession.h"
#include "LockdownBed.h"

#include "BridgeErrors.h"
#include "async/Race.h"
#include "session/LockdownConnect.h"
#include "sim/hid/SimulatedHidPhone.h"
#include "support/LoopSleep.h"

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::json;
using tavrin::test::kBedUdid;

using tavrin::test::sleepFor;

std::vector<Json> readiesOf(const std::vector<Json>& events)
{
    std::vector<Json> readies;
    for (const Json& event : events)
        if (event.value("event", "") == "ready")
            readies.push_back(event);
    return readies;
}

TEST(HidSessionRoad, AnHidFaultIsRepairedInPlaceAndATransportFaultRebuilds)
{
    const tavrin::test::DisconnectPlan plan("1", "hid,transport");
    tavrin::test::LockdownBed bed;
    bed.usbmuxd.addPhone(tavrin::test::unpairedPhone(kBedUdid));
    tavrin::test::CoreDeviceScript script;
    script.rsdUdid = kBedUdid;
    std::exception_ptr failure;
    tavrin::sim::HidPhoneRecord record;
    const auto outcome = bed.run(
        [&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
            auto phone = std::make_shared<tavrin::sim::SimulatedHidPhone>(channel.executor(), tavrin::sim::HidPhoneScript{});
            bridge::TouchSessionDependencies dependencies;
            dependencies.coreDevice = std::make_shared<tavrin::test::FakeCoreDevice>(script);
            dependencies.hid = phone;
            // The hook's second becomes 50 ms; the 45 s readiness limit 2.25 s.
            dependencies.limits = bridge::TouchSessionLimits{}.scaled(0.05);
            dependencies.hidLimits = bridge::HidSessionLimits{}.scaled(0.05);
            auto lockdown = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB");
            tavrin::test::HidDoubleSession session(channel, 120, std::string(kBedUdid), "usb", std::nullopt,
                                                   dependencies);
            session.realHidSession = true;
            bridge::AsyncEvent ended(channel.executor());
            asio::co_spawn(channel.executor(), session.connectPastLockdown(*lockdown), [&](std::exception_ptr error) {
                failure = error;
                ended.set();
            });
            // Three readies: the first, the repair's, the rebuild's; then the GUI closes the input.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (readiesOf(bed.output.events()).size() < 3 && !ended.isSet() &&
                   std::chrono::steady_clock::now() < deadline)
                co_await sleepFor(std::chrono::milliseconds(10));
            EXPECT_EQ(readiesOf(bed.output.events()).size(), 3u) << "waited 20 s for the third ready";
            bed.input->finish();
            try {
                co_await bridge::with_timeout(ended.wait(), std::chrono::seconds(10));
            } catch (const bridge::TimeoutError&) {
                ADD_FAILURE() << "the session did not end within 10 s of the end of input";
            }
            co_await session.cleanup();
            co_await lockdown->close();
            record = phone->record;
        },
        std::chrono::seconds(40));
    tavrin::test::expectNoFailure(outcome);
    EXPECT_FALSE(failure) << bridge::failureText(failure);

    const std::vector<Json> events = bed.output.events();
    const std::vector<Json> readies = readiesOf(events);
    ASSERT_EQ(readies.size(), 3u);
    for (std::size_t i = 0; i < readies.size(); ++i) {
        EXPECT_EQ(readies[i]["generation"], static_cast<int>(i) + 1);
        EXPECT_EQ(readies[i]["authMode"], "mediastream");
    }
    std::vector<std::string> recovery;
    for (const Json& event : events)
        if (event.value("step", "") == "hid_recovery_event")
            recovery.push_back(event.value("code", ""));
    // The repair, then the rebuild.
    const std::vector<std::string> expected = {
        "recovery_triggered", "hid_ready", "sender_restored", "recovery_completed",
        "recovery_triggered", "transport_failure_detected", "recovery_started", "transport_reconnect_started",
        "developer_image_check_started",
        "rsd_reconnect_started", "hid_reinit_started", "hid_ready", "sender_restored", "recovery_completed"};
    EXPECT_EQ(recovery, expected);
    EXPECT_EQ(script.tunnelsStarted, 2);
    EXPECT_EQ(script.rsdClosed, script.rsdOpened);
    EXPECT_EQ(script.dialPlanesClosed, script.dialPlanesOpened);
    // Two media-gated scopes, each with its stream stopped and its display closed.
    EXPECT_EQ(std::count(record.events.begin(), record.events.end(), "stream_start"), 2);
    EXPECT_EQ(std::count(record.events.begin(), record.events.end(), "close:display"), 2);
    EXPECT_EQ(std::count(record.events.begin(), record.events.end(), "close:receiver"), 2);
    // Each HID connection listed its surfaces once: the first, the repair's, the rebuild's.
    EXPECT_EQ(record.connections, 3);
    EXPECT_EQ(record.connectedServicesRequests, 3);
}

} // namespace
