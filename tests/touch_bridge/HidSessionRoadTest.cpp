// The HID session on the road past lockdown: the CoreDevice layers as doubles, the phone's
// display stream and Universal HID simulated, the test hook's faults "hid,transport": the HID
// connection closed under the session is repaired with the next generation, then the tunnel's
// death rebuilds the transport and a new media-gated HID session becomes ready again.
#include "CoreDeviceDoubles.h"
#include "DeveloperImageBundle.h"
#include "DisconnectPlan.h"
#include "HidDoubleSession.h"
#include "LockdownBed.h"

#include "BridgeErrors.h"
#include "async/Race.h"
#include "session/LockdownConnect.h"
#include "ddi/DdiCache.h"
#include "sim/ddi_server/DdiTestBed.h"
#include "sim/ddi_server/SigningServerHost.h"
#include "sim/hid/SimulatedHidPhone.h"
#include "support/LoopSleep.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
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

// Waits (within `limit`) for `readies` ready events, then ends the input as the GUI does, waits
// for the session's end and closes what it holds.
asio::awaitable<void> readyThenEnd(tavrin::test::LockdownBed& bed, tavrin::test::HidDoubleSession& session,
                                   bridge::AsyncEvent& ended, bridge::BridgeLockdownClient& lockdown,
                                   std::size_t readies, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (readiesOf(bed.output.events()).size() < readies && !ended.isSet() && std::chrono::steady_clock::now() < deadline)
        co_await sleepFor(std::chrono::milliseconds(10));
    EXPECT_EQ(readiesOf(bed.output.events()).size(), readies) << "waited " << limit.count() << " s for the readies";
    bed.input->finish();
    try {
        co_await bridge::with_timeout(ended.wait(), std::chrono::seconds(10));
    } catch (const bridge::TimeoutError&) {
        ADD_FAILURE() << "the session did not end within 10 s of the end of input";
    }
    co_await session.cleanup();
    co_await lockdown.close();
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
            co_await readyThenEnd(bed, session, ended, *lockdown, 3, std::chrono::seconds(20));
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

// Developer Mode on and no image: the download, the ticket, the upload and the mount come first;
// the phone publishes its touch surface 257 only once the image is mounted, and the first HID
// session then finds it and becomes ready.
TEST(HidSessionRoad, TheMountedImagePublishesTheTouchSurfaceBeforeTheFirstReady)
{
    tavrin::test::DdiTestBed pki(1000);
    ASSERT_TRUE(pki.ready()) << "openssl could not make the test CA";
    const auto bundle = pki.folder() / "downloaded";
    tavrin::test::writeDeveloperBundle(bundle);
    tavrin::test::LockdownBed bed;
    tavrin::sim::SimulatedPhone simPhone = tavrin::test::unpairedPhone(kBedUdid);
    tavrin::test::SigningServerHost signing(pki.folder(), pki.certificate(), pki.certificateKey(), {"ok"},
                                            tavrin::test::signingExpectation(simPhone.uniqueChipId,
                                                                             tavrin::test::hexText(simPhone.developerImage->nonce)));
    ASSERT_TRUE(signing.started()) << "the stand-in signing server did not start within 15 s";
    const std::shared_ptr<tavrin::sim::SimDeveloperImage> image = simPhone.developerImage;
    tavrin::test::CoreDeviceScript script;
    script.rsdUdid = kBedUdid;
    std::exception_ptr failure;
    tavrin::sim::HidPhoneRecord record;
    std::vector<std::vector<std::uint64_t>> surfacesAtMount;
    const auto outcome = bed.run(
        [&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
            tavrin::sim::HidPhoneScript hidScript;
            hidScript.surfaces = {512};
            auto phone = std::make_shared<tavrin::sim::SimulatedHidPhone>(channel.executor(), hidScript);
            // The image mounter runs on the simulated phone's thread; the surfaces change on the loop.
            image->onMountChanged = [phone, executor = channel.executor()](bool mounted) {
                asio::post(executor, [phone, mounted] {
                    if (mounted)
                        phone->script.surfaces.insert(257);
                    else
                        phone->script.surfaces.erase(257);
                });
            };
            bed.usbmuxd.addPhone(simPhone);
            auto developerImage = std::make_shared<bridge::ddi::DeveloperImageEnvironment>();
            developerImage->limits.ddiVerifyPause = std::chrono::milliseconds(30);
            developerImage->signingServer = {signing.url(), pki.folder() / "pki" / "ca.pem"};
            developerImage->fetch = [bundle](const bridge::ddi::DdiFetchRequest& request) {
                if (request.onDownloadStarted)
                    request.onDownloadStarted();
                return bridge::ddi::bundlePathsIn(bundle);
            };
            developerImage->recordRejection = [](const bridge::ddi::DdiBundlePaths&, const std::string&,
                                                 const std::optional<std::string>&) {};
            bridge::TouchSessionDependencies dependencies;
            dependencies.coreDevice = std::make_shared<tavrin::test::FakeCoreDevice>(script);
            dependencies.hid = phone;
            dependencies.developerImage = developerImage;
            auto lockdown = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB", true, std::chrono::seconds(10));
            tavrin::test::HidDoubleSession session(channel, 120, std::string(kBedUdid), "usb", std::nullopt,
                                                   dependencies);
            session.realHidSession = true;
            session.realPreflight = true;
            bridge::AsyncEvent ended(channel.executor());
            asio::co_spawn(channel.executor(), session.connectPastLockdown(*lockdown), [&](std::exception_ptr error) {
                failure = error;
                ended.set();
            });
            co_await readyThenEnd(bed, session, ended, *lockdown, 1, std::chrono::seconds(30));
            record = phone->record;
            image->onMountChanged = nullptr;
        },
        std::chrono::seconds(60));
    tavrin::test::expectNoFailure(outcome);
    EXPECT_FALSE(failure) << bridge::failureTypeName(failure) << ": " << bridge::failureText(failure);
    EXPECT_TRUE(image->isMounted());
    EXPECT_EQ(image->uploads, 1);
    EXPECT_EQ(image->mountedSignature, "ticket-for-" + std::to_string(simPhone.uniqueChipId));
    ASSERT_EQ(signing.requests().size(), 1u);
    EXPECT_EQ(signing.requests()[0]["problems"], nlohmann::json::array()) << signing.requests()[0].dump();
    std::vector<std::string> statuses;
    for (const Json& event : bed.output.events())
        if (event.value("event", "") == "status")
            statuses.push_back(event.value("code", ""));
    const auto position = [&statuses](const std::string& code) {
        return std::find(statuses.begin(), statuses.end(), code) - statuses.begin();
    };
    EXPECT_LT(position("downloading_developer_image"), position("uploading_developer_image"));
    EXPECT_LT(position("verifying_developer_image"), static_cast<long>(statuses.size())) << "no verification";
    EXPECT_EQ(record.connectedServicesRequests, 1) << "one listing, which found 257";
}

} // namespace
