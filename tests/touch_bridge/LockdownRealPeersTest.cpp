// libimobiledevice's tools against the simulated phone: they pair with it, validate the
// pairing and read values inside a TLS session, so the simulated lockdown speaks what a real
// phone speaks; and our client finds no phone behind Debian's usbmuxd.
#include "LockdownBed.h"

#include "BridgeErrors.h"
#include "services/UsbmuxdConnection.h"
#include "session/LockdownConnect.h"
#include "support/ChildProgram.h"
#include "support/PrivateUsbmuxdTest.h"

#include <gtest/gtest.h>


namespace {

using tavrin::test::findProgram;
using tavrin::test::kBedUdid;
using tavrin::test::LockdownBed;
using tavrin::test::runChildProgram;
using tavrin::test::unpairedPhone;

TEST(LockdownRealPeers, IdevicepairPairsAndValidatesAndIdeviceinfoReadsUnderTls)
{
    const auto idevicepair = findProgram("idevicepair");
    const auto ideviceinfo = findProgram("ideviceinfo");
    if (!idevicepair || !ideviceinfo)
        GTEST_SKIP() << "libimobiledevice-utils is not installed";
    LockdownBed bed;
    const auto phone = unpairedPhone();
    bed.usbmuxd.addPhone(phone);

    const auto paired = runChildProgram({idevicepair->string(), "-u", kBedUdid, "pair"}, std::chrono::seconds(60));
    ASSERT_EQ(paired.exitCode, 0) << paired.output;
    EXPECT_TRUE(bed.usbmuxd.savedPairRecord(kBedUdid).has_value()) << "idevicepair saved its record through usbmuxd";
    const auto validated = runChildProgram({idevicepair->string(), "-u", kBedUdid, "validate"}, std::chrono::seconds(60));
    EXPECT_EQ(validated.exitCode, 0) << validated.output;
    const auto info = runChildProgram({ideviceinfo->string(), "-u", kBedUdid, "-k", "ProductVersion"},
                                      std::chrono::seconds(60));
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_EQ(info.output, "17.4\n");
    std::lock_guard guard(phone.trustStore->lock);
    EXPECT_GE(phone.trustStore->sessions, 1) << "ideviceinfo opened a TLS session";
}

TEST(LockdownRealPeers, OurClientOpensASessionWithAPairingMadeByIdevicepair)
{
    const auto idevicepair = findProgram("idevicepair");
    if (!idevicepair)
        GTEST_SKIP() << "libimobiledevice-utils is not installed";
    LockdownBed bed;
    bed.usbmuxd.addPhone(unpairedPhone());
    const auto paired = runChildProgram({idevicepair->string(), "-u", kBedUdid, "pair"}, std::chrono::seconds(60));
    ASSERT_EQ(paired.exitCode, 0) << paired.output;
    const auto outcome = bed.run([&](bridge::BridgeChannel&) -> asio::awaitable<void> {
        auto client = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB");
        EXPECT_TRUE(client->_had_saved_pair_record);
        EXPECT_TRUE(client->paired());
        EXPECT_TRUE(client->connection().tlsActive());
        co_await client->close();
    });
    tavrin::test::expectNoFailure(outcome);
}

TEST(LockdownRealPeers, ThePhonesPairingWithOurClientIsValidForIdeviceinfo)
{
    const auto ideviceinfo = findProgram("ideviceinfo");
    if (!ideviceinfo)
        GTEST_SKIP() << "libimobiledevice-utils is not installed";
    LockdownBed bed;
    bed.usbmuxd.addPhone(unpairedPhone());
    const auto outcome = bed.run([&](bridge::BridgeChannel&) -> asio::awaitable<void> {
        auto client = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB", true, std::chrono::seconds(5));
        co_await client->close();
    });
    tavrin::test::expectNoFailure(outcome);
    const auto info = runChildProgram({ideviceinfo->string(), "-u", kBedUdid, "-k", "ProductType"},
                                      std::chrono::seconds(60));
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_EQ(info.output, "iPhone14,2\n");
}

// Runs inside the private mount namespace that DebianUsbmuxd.HasNoPhoneForOurClient makes.
TEST(DebianUsbmuxd, InsidePrivateNamespace)
{
    if (!tavrin::test::insidePrivateUsbmuxd())
        GTEST_SKIP() << "runs only inside the private usbmuxd namespace";
    const tavrin::test::PrivateUsbmuxd daemon;
    ASSERT_TRUE(daemon.ready()) << "usbmuxd's socket /run/usbmuxd within 10 s";
    platform::env::unset("USBMUXD_SOCKET_ADDRESS");

    asio::io_context loop;
    std::exception_ptr failure;
    std::optional<std::string> buid;
    const auto outcome = tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> {
        auto daemonConnection = co_await bridge::services::UsbmuxdConnection::open();
        buid = co_await daemonConnection->readBuid();
        daemonConnection->close();
        try {
            co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB");
        } catch (...) {
            failure = std::current_exception();
        }
    }());
    tavrin::test::expectNoFailure(outcome);
    EXPECT_TRUE(buid.has_value()) << "Debian's usbmuxd gives its system BUID";
    EXPECT_EQ(bridge::failureTypeName(failure), "DeviceNotFoundError");
    EXPECT_EQ(bridge::bridge_error_code(failure), "apple_device_not_found");
}

TEST(DebianUsbmuxd, HasNoPhoneForOurClient)
{
    tavrin::test::expectPassesInsidePrivateUsbmuxd("DebianUsbmuxd.InsidePrivateNamespace");
}

} // namespace
