/*
 * Checks how a device is picked through the libusb0 path on a simulated bus, and which identity
 * comes back. Apart from the first test, each one attaches simulated devices and looks them up by
 * bare serial or by a selection of serial, topology and two numbers. The answers are compared with
 * what the attached phone reports about itself. The topology text contains the device address, so
 * it goes stale once a phone enumerates again, and the last test depends on that.
 */
#include "SimulatedPhoneFixture.h"

#include "transport/Libusb0Runtime.h"
#include "transport/Libusb0Selection.h"
#include "transport/LibusbContext.h"
#include "transport/QtUsbConnection.h"
#include "transport/QuickTimeInterfaceRules.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tavrin::test {
namespace {

using transport::UsbDeviceSelection;
using namespace std::chrono_literals;

const std::string kSerialA = "00008110-001A2C3E0E81801E";
const std::string kSerialB = "00008030-000C1D2E3F405060";

using Libusb0SelectionTest = SimulatedPhoneTest;

TEST_F(Libusb0SelectionTest, TheRuntimeIsPresent)
{
    EXPECT_TRUE(transport::isLibusb0RuntimePresent());
    EXPECT_TRUE(transport::libusb0FileInSystemDirectory());
}

TEST_F(Libusb0SelectionTest, FindsOnePhoneBySerialWithItsTopologyIdentity)
{
    auto& p = attachPhoneAt(kSerialA, 3, true);
    // The serial is passed in lower case and without its dash, yet the result must hold the
    // attached spelling, so the identity carries the device's text and not the caller's.
    const auto identity = transport::inspectLibusb0DeviceBySerial("00008110001a2c3e0e81801e");
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->serial, kSerialA);
    EXPECT_EQ(identity->topology, p.topologyIdentity());
    // The device address is padded to three digits, so address 7 would give "001:00000001:007".
    EXPECT_EQ(identity->topology, fmt::format("001:00000001:{:03}", p.deviceAddress()));
    EXPECT_EQ(identity->busNumber, 1);
    EXPECT_EQ(identity->deviceAddress, p.deviceAddress());
    EXPECT_EQ(identity->opened, 1);
    EXPECT_EQ(identity->configurationCount, 5);
    EXPECT_EQ(identity->highestConfigurationValue, 5);
    // This is 0 although LibusbSelectionTest expects 1 for a phone attached with the same
    // arguments, so the value must not be compared across the two paths.
    EXPECT_EQ(identity->usbmuxInterfacePresent, 0);
    // Configuration 5, interface 2, alternate setting 0, then the IN endpoint 0x86 and the OUT
    // endpoint 0x06; bit 7 of an endpoint address marks IN.
    EXPECT_EQ(identity->quickTimeInterface, (transport::QuickTimeInterface{5, 2, 0, 0x86, 0x06, 512, 512}));
    EXPECT_TRUE(transport::isQuickTimeConfigurationActive(*identity));
    EXPECT_EQ(transport::probeLibusb0Device(kSerialA), 1);
    EXPECT_EQ(transport::probeLibusb0Device(kSerialB), 0);
}

TEST_F(Libusb0SelectionTest, SerialsWrittenInAnotherCaseOrWithoutDashSelectTheRightPhone)
{
    // With two phones on the bus, a lookup that ignored the serial would return the same device
    // for both queries and fail one of the comparisons.
    auto& b = attachPhoneAt(kSerialB, 1);
    auto& a = attachPhoneAt(kSerialA, 2);
    const auto identity = transport::inspectLibusb0DeviceBySerial("00008110001A2C3E0E81801E");
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->topology, a.topologyIdentity());
    const auto other = transport::inspectLibusb0DeviceBySerial("00008030000c1d2e3f405060");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->topology, b.topologyIdentity());
}

TEST_F(Libusb0SelectionTest, APhoneWithoutTheCaptureInterface)
{
    attachPhoneAt(kSerialA, 1);
    // The last argument demands the capture interface: true rejects this phone, while false
    // returns it with the interface marked as absent.
    EXPECT_FALSE(transport::inspectLibusb0Device({kSerialA, "", 0, 0}, true));
    const auto identity = transport::inspectLibusb0Device({kSerialA, "", 0, 0}, false);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->quickTimeInterfacePresent, 0);
    EXPECT_EQ(identity->activeConfiguration, 4);
    // The phone is in configuration 4 and shows no capture interface, yet the target still names
    // configuration 5 as the one to capture in.
    EXPECT_EQ(transport::makeCaptureTarget(*identity).quickTimeConfiguration, 5);
}

TEST_F(Libusb0SelectionTest, ADeviceOfAnotherVendorIsNeverACandidate)
{
    sim::UsbPhoneOptions other;
    other.vendorId = 0x18D1;
    // The serial matches the one asked for, so the vendor id alone accounts for the rejection,
    // both by serial and by topology.
    other.serial = kSerialA;
    auto& device = attachPhone(other);
    EXPECT_FALSE(transport::inspectLibusb0DeviceBySerial(kSerialA));
    EXPECT_FALSE(transport::inspectLibusb0Device({"", device.topologyIdentity(), 0, 0}, false));
}

TEST_F(Libusb0SelectionTest, AnEmptySelectionSelectsNothing)
{
    attachPhoneAt(kSerialA, 1);
    // The two numbers do not identify a device by themselves: without a serial or a topology
    // nothing is selected, even with a phone attached.
    EXPECT_FALSE(transport::inspectLibusb0Device({"", "", 0x12A8, 5}, false));
}

TEST_F(Libusb0SelectionTest, TopologyAloneFindsTheOnlyDeviceThere)
{
    auto& p = attachPhoneAt(kSerialA, 1);
    attachPhoneAt(kSerialB, 2);
    const auto identity = transport::inspectLibusb0Device({"", p.topologyIdentity(), 0, 0}, false);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->topology, p.topologyIdentity());
    // A lookup by topology alone leaves the serial empty, so a caller cannot use it to learn which
    // phone is there.
    EXPECT_EQ(identity->serial, "");
}

TEST_F(Libusb0SelectionTest, ASerialThatDiffersAtTheSelectedTopologyIsRejected)
{
    auto& p = attachPhoneAt(kSerialB, 1);
    try {
        // The topology exists but belongs to the other phone, so the lookup throws instead of
        // returning an empty result.
        transport::inspectLibusb0Device({kSerialA, p.topologyIdentity(), 0, 0}, false);
        FAIL() << "a stale topology was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "selected libusb0 USB node serial differs from the requested iPhone; stale topology "
                                   "identity was discarded");
    }
}

TEST_F(Libusb0SelectionTest, APhoneThatReEnumeratesGetsANewTopologyIdentity)
{
    auto& p = attachPhoneAt(kSerialA, 5);
    const std::string before = p.topologyIdentity();
    {
        transport::LibusbContext context(false);
        ASSERT_TRUE(transport::activateQuickTimeLibusb(context.context(), {kSerialA, "", 0, 0}));
    }
    // Attaching counts as the first enumeration, so 2 means the phone has come back once.
    ASSERT_TRUE(p.waitForEnumerations(2, 2s));
    EXPECT_NE(p.topologyIdentity(), before);
    EXPECT_FALSE(transport::inspectLibusb0Device({"", before, 0, 0}, false));
    // A topology that is gone from the bus does not block a match by serial, unlike one now held
    // by a different serial, which throws.
    const auto identity = transport::inspectLibusb0Device({kSerialA, before, 0, 0}, true);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->topology, p.topologyIdentity());
    EXPECT_EQ(identity->activeConfiguration, 5);
}

} // namespace
} // namespace tavrin::test
