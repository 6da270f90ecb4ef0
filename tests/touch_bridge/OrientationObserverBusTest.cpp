// The wired capture's orientation observer end to end: the core's UsbOrientationObserver starts
// the real bridge program, which claims the simulated phone's capture mux on umockdev's bus,
// opens lockdown with the pair record its loopback usbmuxd server reads from the lockdown folder,
// and follows SpringBoard's scripted rotations.
#include "LockdownBed.h"

#include "capture/UsbOrientationObserver.h"
#include "session/LockdownConnect.h"
#include "device/Base64.h"
#include "sim/usbmux_phone/EmulatedMuxPhone.h"
#include "sim/usbmux_phone/LockdownPortService.h"
#include "support/ChildProgram.h"
#include "support/LoopbackTcpClient.h"
#include "support/PrivateLockdownFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

namespace {

// What a session over Apple's usbmux leaves behind: the phone trusts this computer, and its pair
// record lies in the lockdown folder, where the system's usbmuxd keeps it. The phone then leaves
// Apple's usbmux, as it does once it mirrors.
void pairAndStoreRecord(tavrin::test::LockdownBed& bed, const tavrin::sim::SimulatedPhone& phone)
{
    bed.usbmuxd.addPhone(phone);
    const auto outcome = bed.run([&](bridge::BridgeChannel&) -> asio::awaitable<void> {
        auto client = co_await bridge::create_using_usbmux(phone.udid, "USB", true, std::chrono::seconds(10));
        co_await client->close();
    });
    tavrin::test::expectNoFailure(outcome);
    bed.usbmuxd.removePhone(phone.udid);
    const std::optional<std::string> record = bed.usbmuxd.savedPairRecord(phone.udid);
    ASSERT_TRUE(record) << "pairing saved a record";
    const std::optional<std::string> bytes = plist::decodeBase64(*record);
    ASSERT_TRUE(bytes) << "the saved record is data";
    std::ofstream(std::filesystem::path(tavrin::test::kSystemLockdownFolder) / (phone.udid + ".plist"), std::ios::binary)
        << *bytes;
}

std::int64_t steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST(OrientationObserverBus, TheCoresObserverFollowsTheRealBridgeOnTheEmulatedBus)
{
    ASSERT_TRUE(tavrin::sim::SimulatedUsbBus::emulationActive()) << "run under umockdev's preload library";
    if (!tavrin::test::hasPrivateLockdownFolder())
        GTEST_SKIP() << "a private lockdown folder needs root and a mount namespace";
    ASSERT_TRUE(std::filesystem::is_regular_file(capture::UsbOrientationObserver::bridgePath()))
        << capture::UsbOrientationObserver::bridgePath();

    tavrin::sim::EmulatedMuxPhone emulated;
    const std::string udid = emulated.options.serial;
    tavrin::sim::SimulatedPhone phone = tavrin::test::unpairedPhone(udid);
    phone.orientations = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3};
    tavrin::sim::addPhoneServices(emulated.mux, phone);
    tavrin::test::LockdownBed bed; // Apple's usbmux, which does not list the mirrored phone
    pairAndStoreRecord(bed, phone);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const std::string variable = *capture::captureMuxVariableName(udid);
    capture::UsbOrientationObserver observer;
    std::stop_source stop;
    ASSERT_TRUE(observer.start(udid, stop.get_token())) << "the bridge delivered an orientation within 8 s";
    const std::optional<std::string> address = platform::env::get(variable);
    ASSERT_TRUE(address) << variable << " holds the observer's mux";
    ASSERT_TRUE(address->starts_with("127.0.0.1:")) << *address;
    const int port = std::stoi(address->substr(10));

    // The rotation reaches the core within its script's second of samples (limit 10 s).
    std::set<std::uint32_t> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        if (const auto turns = observer.orientationAt(steadyNow()))
            seen.insert(*turns);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(seen.size(), 2U) << "waited 10 s for the phone's rotation to reach the observer";

    // libimobiledevice reads the phone through the published mux.
    if (const auto ideviceinfo = tavrin::test::findProgram("ideviceinfo")) {
        const auto info = tavrin::test::runChildProgram(
            {"/usr/bin/env", "USBMUXD_SOCKET_ADDRESS=" + *address, ideviceinfo->string(), "-u", udid, "-s", "-k", "ProductType"},
            std::chrono::seconds(30));
        EXPECT_EQ(info.exitCode, 0) << info.output;
        EXPECT_EQ(info.output, "iPhone14,2\n");
    }

    // A second bridge of the same phone borrows the observer's mux instead of claiming the bus;
    // its standard input closing after 1.5 s ends it with exit code 0.
    const auto second = tavrin::test::runChildProgram(
        {"/bin/sh", "-c", "sleep 1.5 | \"$0\" --observe-orientation --usb --udid \"$1\" 2>&1",
         capture::UsbOrientationObserver::bridgePath().string(), udid},
        std::chrono::seconds(30));
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_NE(second.output.find("\"capture_mux_shared\""), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("IM_MUX " + std::to_string(port) + "\r\n"), std::string::npos) << second.output;

    observer.stop();
    EXPECT_FALSE(platform::env::get(variable)) << "the observer took its variable back";
    EXPECT_FALSE(tavrin::test::LoopbackTcpClient("127.0.0.1", port).connected()) << "the mux's port refuses once it stopped";
    std::lock_guard guard(phone.trustStore->lock);
    EXPECT_EQ(phone.trustStore->pairedHosts.size(), 1U) << "the observer used the stored pairing, it did not pair again";
}

} // namespace
