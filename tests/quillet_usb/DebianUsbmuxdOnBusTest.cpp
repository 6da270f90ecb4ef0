// An independent check of the simulated phone's mux side: Debian's usbmuxd, on umockdev's bus in
// a mount namespace of its own (a private /run holds its socket and pid file), finds the
// simulated phone, and libimobiledevice's tools list it and read lockdown through it.
#include "sim/usbmux_phone/EmulatedMuxPhone.h"
#include "sim/usbmux_phone/LockdownPortService.h"

#include "platform/environment.h"
#include "support/ChildProgram.h"
#include "support/PrivateUsbmuxdTest.h"
#include "transport/UsbmuxEndpoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tavrin::test::findProgram;
using tavrin::test::runChildProgram;

TEST(DebianUsbmuxdOnBus, InsidePrivateNamespace)
{
    if (!tavrin::test::insidePrivateUsbmuxd())
        GTEST_SKIP() << "runs only inside the private usbmuxd namespace";
    ASSERT_TRUE(tavrin::sim::SimulatedUsbBus::emulationActive()) << "run under umockdev's preload library";
    tavrin::sim::EmulatedMuxPhone emulated;
    tavrin::sim::SimulatedPhone lockdown;
    lockdown.udid = emulated.options.serial;
    lockdown.productType = "iPhone14,2";
    emulated.mux.addService(62078, tavrin::sim::lockdownService(lockdown));

    // Looking for devices, without the lockdown preflight (it would pair).
    const tavrin::test::PrivateUsbmuxd daemon({"-f", "-p"});
    ASSERT_TRUE(daemon.ready()) << "usbmuxd's socket /run/usbmuxd within 10 s";

    platform::env::unset(transport::UsbmuxdSocketAddressVariable);
    const std::string serial = emulated.options.serial;
    tavrin::test::ChildResult listed;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    do {
        listed = runChildProgram({findProgram("idevice_id")->string(), "-l"}, 10s);
        if (listed.output.find(serial) != std::string::npos)
            break;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    ASSERT_NE(listed.output.find(serial), std::string::npos) << "idevice_id -l listing the phone within 15 s: "
                                                             << listed.output;
    const auto type = runChildProgram(
        {findProgram("ideviceinfo")->string(), "-s", "-u", serial, "-k", "ProductType"}, 20s);
    ASSERT_EQ(type.exitCode, 0) << type.output;
    EXPECT_EQ(type.output, "iPhone14,2\n");
}

TEST(DebianUsbmuxdOnBus, ListsTheSimulatedPhoneAndReadsItsLockdown)
{
    if (!findProgram("/usr/sbin/usbmuxd") || !findProgram("idevice_id") || !findProgram("ideviceinfo"))
        GTEST_SKIP() << "usbmuxd or libimobiledevice-utils is not installed";
    // The program, run again inside the namespace (still under the emulation), puts the phone on
    // the bus and starts and ends the daemon.
    tavrin::test::expectPassesInsidePrivateUsbmuxd("DebianUsbmuxdOnBus.InsidePrivateNamespace");
}

} // namespace
