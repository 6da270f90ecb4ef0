// Whether the usbmux service lists a phone by USB, asked of the two simulated muxes the way the
// capture restore asks: the standard one first, then the capture relay on 37015.
#include "UsbmuxTestbed.h"
#include "capture/CaptureUsbServices.h"

#include <gtest/gtest.h>

namespace {

using tavrin::sim::UsbmuxFault;
using tavrin::sim::UsbmuxFaultKind;
using tavrin::test::phone;

constexpr char kSerial[] = "00008110001A2B3C4D5E6F70";

TEST(UsbmuxPresence, TheStandardMuxListingThePhoneByUsb)
{
    tavrin::test::UsbmuxTestbed testbed;
    EXPECT_FALSE(capture::isUsbmuxDevicePresent(kSerial)) << "nothing listed yet";
    auto network = phone(1, kSerial);
    network.connectionType = "Network";
    testbed.standardMux().addPhone(network);
    EXPECT_FALSE(capture::isUsbmuxDevicePresent(kSerial)) << "a phone reached over the network is not on the cable";
    testbed.standardMux().addPhone(phone(2, "00008110-001A2B3C4D5E6F70"));
    EXPECT_TRUE(capture::isUsbmuxDevicePresent(kSerial)) << "the serial matches with its dash";
    EXPECT_FALSE(capture::isUsbmuxDevicePresent("")) << "an empty serial is never present";
    EXPECT_FALSE(capture::isUsbmuxDevicePresent("00008110001A2B3C4D5E6F71"));
}

TEST(UsbmuxPresence, TheCaptureMuxAnswersWhenTheStandardOneCannot)
{
    tavrin::test::UsbmuxTestbed testbed;
    if (!testbed.startCaptureMux())
        GTEST_SKIP() << "port 37015 needs the private test network (root)";
    testbed.captureMux().addPhone(phone(7, kSerial));
    testbed.standardMux().setFault(UsbmuxFault{UsbmuxFaultKind::BadPlist, "ListDevices", 0});
    EXPECT_TRUE(capture::isUsbmuxDevicePresent(kSerial)) << "a broken listing on 27015 is passed over";
    testbed.makeStandardMuxAbsent();
    EXPECT_TRUE(capture::isUsbmuxDevicePresent(kSerial)) << "a silent 27015 is passed over";
    testbed.captureMux().removePhone(kSerial);
    EXPECT_FALSE(capture::isUsbmuxDevicePresent(kSerial));
}

} // namespace
