// Independent peers: libimobiledevice's tools prove that the simulated usbmuxd and its lockdown
// service speak the real protocols, and Debian's usbmuxd (started privately, without any phone)
// answers our client through its real socket.
#include "UsbmuxTestbed.h"

#include "device/DeviceListRefresh.h"
#include "platform/environment.h"
#include "support/ChildProgram.h"
#include "support/PrivateUsbmuxdTest.h"
#include "transport/SocketClient.h"
#include "transport/UsbmuxClient.h"
#include "transport/UsbmuxEndpoint.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {
using namespace std::chrono_literals;
using tavrin::test::findProgram;
using tavrin::test::phone;
using tavrin::test::runChildProgram;

class LibimobiledeviceTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!findProgram("idevice_id") || !findProgram("ideviceinfo"))
            GTEST_SKIP() << "libimobiledevice-utils is not installed";
        auto tablet = phone(2, "00008027-001A2B3C4D5E6F70", "Studio iPad", "iPad8,1");
        tablet.productId = 0x12AB;
        testbed.standardMux().setPhones({phone(1, "00008101-000A1B2C3D4E5F60", "Ann's iPhone", "iPhone14,2"), tablet});
    }

    tavrin::test::UsbmuxTestbed testbed;
};

TEST_F(LibimobiledeviceTools, IdeviceIdListsTheSimulatedPhones)
{
    const auto result = runChildProgram({findProgram("idevice_id")->string(), "-l"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("00008101-000A1B2C3D4E5F60"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("00008027-001A2B3C4D5E6F70"), std::string::npos) << result.output;
}

TEST_F(LibimobiledeviceTools, IdeviceinfoReadsValuesThroughTheLockdownTunnel)
{
    const std::string tool = findProgram("ideviceinfo")->string();
    const auto type = runChildProgram({tool, "-s", "-u", "00008027-001A2B3C4D5E6F70", "-k", "ProductType"});
    ASSERT_EQ(type.exitCode, 0) << type.output;
    EXPECT_EQ(type.output, "iPad8,1\n");
    const auto name = runChildProgram({tool, "-s", "-u", "00008101-000A1B2C3D4E5F60", "-k", "DeviceName"});
    ASSERT_EQ(name.exitCode, 0) << name.output;
    EXPECT_EQ(name.output, "Ann's iPhone\n");
    EXPECT_EQ(testbed.standardMux().counters().tunnelsOpened, 2u);
}

TEST_F(LibimobiledeviceTools, IdeviceinfoGetsNoValueFromARefusingPhone)
{
    auto refusing = phone(3, "refusing-phone");
    refusing.lockdown = tavrin::sim::LockdownBehaviour::RefuseWithError;
    testbed.standardMux().setPhones({refusing});
    const auto result =
        runChildProgram({findProgram("ideviceinfo")->string(), "-s", "-u", "refusing-phone", "-k", "ProductType"});
    EXPECT_EQ(result.output.find("iPhone14,2"), std::string::npos) << result.output;
    EXPECT_EQ(testbed.standardMux().counters().tunnelsOpened, 1u);
}

// Runs inside the private mount namespace that RealUsbmuxd.AnswersOurClientWithoutAnyPhone
// makes, where Debian's usbmuxd owns the default socket path.
TEST(RealUsbmuxd, InsidePrivateNamespace)
{
    if (!tavrin::test::insidePrivateUsbmuxd())
        GTEST_SKIP() << "runs only inside the private usbmuxd namespace";
    const tavrin::test::PrivateUsbmuxd daemon;
    ASSERT_TRUE(daemon.ready()) << "usbmuxd's socket /run/usbmuxd within 10 s";

    platform::env::unset(transport::UsbmuxdSocketAddressVariable);
    ASSERT_EQ(transport::usbmuxEndpoint(transport::StandardUsbmuxPort).describe(), "UNIX:/var/run/usbmuxd");
    ASSERT_TRUE(transport::probeUsbmuxPort(transport::StandardUsbmuxPort, 250));

    transport::UsbmuxClient client(transport::StandardUsbmuxPort);
    EXPECT_TRUE(transport::usbmuxListDevices(client).empty());
    EXPECT_FALSE(transport::usbmuxHasPairRecord(client, "00008101-000A1B2C3D4E5F60"));
    EXPECT_THROW(transport::usbmuxConnect(client, 1, 62078), std::runtime_error);

    transport::DeviceMetadataCache cache;
    EXPECT_TRUE(transport::refreshDeviceList(cache, true).empty());
}

TEST(RealUsbmuxd, AnswersOurClientWithoutAnyPhone)
{
    tavrin::test::expectPassesInsidePrivateUsbmuxd("RealUsbmuxd.InsidePrivateNamespace");
}

} // namespace
