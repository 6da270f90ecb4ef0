/*
 * Checks device selection and listing through libusb on the simulated bus, where the topology is a
 * port path such as "1:3". The tests attach devices, create a LibusbContext and look devices up by
 * serial, by port path or by both. A port path survives a re-enumeration, so it can be stored and
 * used again, which the libusb0 topology text does not allow. The open-device registry also takes
 * part, because a device held by this process is treated differently when it is looked up by
 * position alone.
 */
#include "SimulatedPhoneFixture.h"

#include "transport/LibusbContext.h"
#include "transport/LibusbSelection.h"
#include "transport/OpenDeviceRegistry.h"
#include "transport/QtUsbConnection.h"
#include "transport/QuickTimeInterfaceRules.h"
#include "transport/UsbError.h"

#include <gtest/gtest.h>

#include <set>

namespace tavrin::test {
namespace {

using transport::LibusbContext;
using transport::UsbDeviceSelection;
using namespace std::chrono_literals;

const std::string kSerialA = "00008110-001A2C3E0E81801E";
const std::string kSerialB = "00008030-000C1D2E3F405060";

using LibusbSelectionTest = SimulatedPhoneTest;

TEST_F(LibusbSelectionTest, FindsOnePhoneBySerialWithItsPositionAndInterfaces)
{
    auto& p = attachPhoneAt(kSerialA, 3, true);
    LibusbContext context(false);
    const auto identity = transport::inspectLibusbDevice(context.context(), {kSerialA, "", 0, 0}, true);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->serial, kSerialA);
    // Bus 1 and port 3, the port passed to attachPhoneAt; the device address is not part of this
    // text.
    EXPECT_EQ(identity->topology, "1:3");
    EXPECT_EQ(identity->productId, 0x12A8);
    EXPECT_EQ(identity->busNumber, 1);
    EXPECT_EQ(identity->deviceAddress, p.deviceAddress());
    EXPECT_EQ(identity->opened, 1);
    EXPECT_EQ(identity->configurationCount, 5);
    EXPECT_EQ(identity->highestConfigurationValue, 5);
    EXPECT_EQ(identity->usbmuxInterfacePresent, 1);
    // The usbmux interface is found in the same configuration 5 that holds the capture interface,
    // so both are available while capture is active.
    EXPECT_EQ(identity->usbmuxInterface.configurationValue, 5);
    EXPECT_EQ(identity->quickTimeInterface, (transport::QuickTimeInterface{5, 2, 0, 0x86, 0x06, 512, 512}));
    EXPECT_TRUE(transport::isQuickTimeConfigurationActive(*identity));
}

TEST_F(LibusbSelectionTest, SerialsWrittenInAnotherCaseOrWithoutDashSelectTheRightPhone)
{
    attachPhoneAt(kSerialB, 1);
    // The wanted phone sits on port 2 behind another one, so "1:2" can only come from a match on
    // the serial.
    attachPhoneAt(kSerialA, 2);
    LibusbContext context(false);
    // The second spelling also begins with a space, which the comparison has to ignore along with
    // case and dash.
    for (const std::string written : {"00008110001a2c3e0e81801e", " 00008110-001a2c3e0e81801e", "00008110001A2C3E0E81801E"}) {
        const auto identity = transport::inspectLibusbDevice(context.context(), {written, "", 0, 0}, false);
        ASSERT_TRUE(identity) << written;
        EXPECT_EQ(identity->topology, "1:2") << written;
    }
}

TEST_F(LibusbSelectionTest, APhoneWithoutTheCaptureInterface)
{
    attachPhoneAt(kSerialA, 1);
    LibusbContext context(false);
    // The selection is the same in both calls; demanding the capture interface is what turns a
    // present phone into no result.
    EXPECT_FALSE(transport::inspectLibusbDevice(context.context(), {kSerialA, "", 0, 0}, true));
    const auto identity = transport::inspectLibusbDevice(context.context(), {kSerialA, "", 0, 0}, false);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->quickTimeInterfacePresent, 0);
    EXPECT_EQ(identity->activeConfiguration, 4);
    EXPECT_EQ(transport::makeCaptureTarget(*identity).quickTimeConfiguration, 5);
}

TEST_F(LibusbSelectionTest, ADeviceOfAnotherVendorIsNeverACandidate)
{
    sim::UsbPhoneOptions other;
    other.vendorId = 0x18D1;
    other.serial = kSerialA;
    // The port is fixed so that "1:2" below names this device; otherwise the lookup by position
    // could fail just because the port is empty.
    other.port = 2;
    attachPhone(other);
    LibusbContext context(false);
    EXPECT_FALSE(transport::inspectLibusbDevice(context.context(), {kSerialA, "", 0, 0}, false));
    EXPECT_FALSE(transport::inspectLibusbDevice(context.context(), {"", "1:2", 0, 0}, false));
    EXPECT_TRUE(transport::enumerateAppleLibusbDevices(context.context()).empty());
}

TEST_F(LibusbSelectionTest, TopologyAloneFindsOnlyADeviceThisProcessDoesNotHold)
{
    attachPhoneAt(kSerialA, 4, true);
    LibusbContext context(false);
    // This lookup has to come before the open below, since the same selection finds nothing once
    // this process holds the device.
    const auto byPosition = transport::inspectLibusbDevice(context.context(), {"", "1:4", 0, 0}, false);
    ASSERT_TRUE(byPosition);
    EXPECT_EQ(byPosition->serial, "");
    // The device was matched on its position without being opened, which is why its serial is
    // empty as well.
    EXPECT_EQ(byPosition->opened, 0);

    auto connection = transport::QtUsbConnection::open(context.context(), {kSerialA, "", 0, 0});
    EXPECT_EQ(transport::lookupOpenDeviceSerial("1:4"), kSerialA);
    // Without a serial to compare, a position held by this process is refused rather than returned
    // a second time.
    EXPECT_FALSE(transport::inspectLibusbDevice(context.context(), {"", "1:4", 0, 0}, false));
    // The registry stands in for the serial string of the claimed device.
    const auto bySerial = transport::inspectLibusbDevice(context.context(), {kSerialA, "", 0, 0}, false);
    ASSERT_TRUE(bySerial);
    EXPECT_EQ(bySerial->serial, kSerialA);
    // Closing takes the entry out of the registry, so the port no longer counts as held.
    connection.close();
    EXPECT_EQ(transport::lookupOpenDeviceSerial("1:4"), "");
}

TEST_F(LibusbSelectionTest, APhoneThatReEnumeratesKeepsItsPortPath)
{
    auto& p = attachPhoneAt(kSerialA, 5);
    // Taken before the switch, so the comparison at the end shows that the path stayed the same
    // and was not merely read again.
    const std::string portPath = p.portPath();
    {
        LibusbContext context(false);
        ASSERT_TRUE(transport::activateQuickTimeLibusb(context.context(), {kSerialA, "", 0, 0}));
    }
    ASSERT_TRUE(p.waitForEnumerations(2, 2s));
    // A new context is made after the phone has returned, so its view of the bus starts with the
    // re-enumerated device.
    LibusbContext context(false);
    const auto identity = transport::inspectLibusbDevice(context.context(), {kSerialA, portPath, 0, 0}, true);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->topology, portPath);
    EXPECT_EQ(identity->activeConfiguration, 5);
    EXPECT_TRUE(transport::isQuickTimeConfigurationActive(*identity));
}

TEST_F(LibusbSelectionTest, EnumeratesEveryAppleDevice)
{
    // One phone is in the capture configuration and the other is not; listing must return both.
    attachPhoneAt(kSerialA, 1, true);
    attachPhoneAt(kSerialB, 2);
    LibusbContext context(false);
    const auto identities = transport::enumerateAppleLibusbDevices(context.context());
    // The size is checked before the set is built, because a set would hide a device that was
    // listed twice.
    ASSERT_EQ(identities.size(), 2u);
    // A set makes the comparison independent of the order in which the devices are listed.
    std::set<std::string> serials;
    for (const auto& identity : identities)
        serials.insert(identity.serial);
    EXPECT_EQ(serials, (std::set<std::string>{kSerialA, kSerialB}));
}

TEST_F(LibusbSelectionTest, TheUsbDkBackendIsUnavailableOnThisSystem)
{
    try {
        // Passing true asks for the UsbDk backend. The constructor must throw rather than fall
        // back to the default backend, so reaching the next line fails the test.
        LibusbContext context(true);
        FAIL() << "a UsbDk context was created";
    } catch (const transport::UsbError& error) {
        EXPECT_STREQ(error.what(), "libusb UsbDk backend failed: LIBUSB_ERROR_NOT_SUPPORTED (-12)");
    }
}

} // namespace
} // namespace tavrin::test
