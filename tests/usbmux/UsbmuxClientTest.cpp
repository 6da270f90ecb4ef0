#include "UsbmuxTestbed.h"

#include "transport/SocketError.h"
#include "transport/UsbmuxClient.h"
#include "transport/UsbmuxEndpoint.h"
#include "transport/UsbmuxFrame.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

namespace {
using tavrin::sim::UsbmuxFault;
using tavrin::sim::UsbmuxFaultKind;
using tavrin::test::phone;

class UsbmuxClientTest : public ::testing::Test {
protected:
    tavrin::test::UsbmuxTestbed testbed;
    transport::UsbmuxClient client{transport::StandardUsbmuxPort};
};

TEST_F(UsbmuxClientTest, RequestCarriesTheFiveBaseKeys)
{
    const plist::Value request = transport::usbmuxRequest("ListDevices");
    ASSERT_EQ(request.kind(), plist::Value::Dictionary);
    EXPECT_EQ(request.dictionary().size(), 5u);
    EXPECT_EQ(request.find("MessageType")->text(), "ListDevices");
    EXPECT_EQ(request.find("ClientVersionString")->text(), "Tavrin 1.8.4-test4");
    EXPECT_EQ(request.find("ProgName")->text(), "Tavrin");
    EXPECT_EQ(request.find("kLibUSBMuxVersion")->integer(), 3);
    EXPECT_FALSE(request.find("BundleID")->text().empty());
}

TEST_F(UsbmuxClientTest, ListsDevicesAndFramesRequestsWithVersionKindAndRisingTags)
{
    testbed.standardMux().addPhone(phone(7, "00008101-000A1B2C3D4E5F60"));
    auto devices = transport::usbmuxListDevices(client);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].deviceId, 7u);
    EXPECT_EQ(devices[0].serialNumber, "00008101-000A1B2C3D4E5F60");
    EXPECT_EQ(devices[0].connectionType, "USB");
    EXPECT_EQ(devices[0].productId, 0x12A8u);
    EXPECT_EQ(devices[0].locationId, 0x14100000u);
    devices = transport::usbmuxListDevices(client);

    const auto requests = testbed.standardMux().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].tag, 1u);
    EXPECT_EQ(requests[1].tag, 2u);
    EXPECT_EQ(requests[0].version, 1u);
    EXPECT_EQ(requests[0].kind, 8u);
    EXPECT_EQ(requests[0].message, transport::usbmuxRequest("ListDevices"));
    EXPECT_TRUE(testbed.standardMux().waitUntilIdle(1000));
}

TEST_F(UsbmuxClientTest, ConnectSendsPortInNetworkOrderAndReturnsTheTunnel)
{
    testbed.standardMux().addPhone(phone(3, "serial-a"));
    transport::LoopbackSocket tunnel = transport::usbmuxConnect(client, 3, 62078);
    EXPECT_TRUE(tunnel.valid());
    const auto requests = testbed.standardMux().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].message.find("DeviceID")->integer(), 3);
    EXPECT_EQ(requests[0].message.find("PortNumber")->integer(), 0x7EF2);
    EXPECT_EQ(testbed.standardMux().counters().tunnelsOpened, 1u);
}

TEST_F(UsbmuxClientTest, ConnectToAClosedPortFailsAndClosesTheSocket)
{
    testbed.standardMux().addPhone(phone(3, "serial-a"));
    try {
        transport::usbmuxConnect(client, 3, 5000);
        FAIL() << "tunnel opened";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "usbmux could not open device tunnel");
    }
    EXPECT_TRUE(testbed.standardMux().waitUntilIdle(1000));
}

TEST_F(UsbmuxClientTest, PairRecordPresentOnlyForPairedPhones)
{
    auto paired = phone(1, "paired");
    auto unpaired = phone(2, "unpaired");
    unpaired.paired = false;
    testbed.standardMux().setPhones({paired, unpaired});
    EXPECT_TRUE(transport::usbmuxHasPairRecord(client, "paired"));
    EXPECT_FALSE(transport::usbmuxHasPairRecord(client, "unpaired"));
    EXPECT_EQ(testbed.standardMux().requests().back().message.find("PairRecordID")->text(), "unpaired");
}

TEST_F(UsbmuxClientTest, AbsentMuxIsASocketError)
{
    testbed.makeStandardMuxAbsent();
    EXPECT_THROW(transport::usbmuxListDevices(client), transport::SocketError);
}

// Each hostile reply gives its error, and the client's socket is closed, so the simulator's
// side of the connection ends too.
struct HostileCase {
    const char* name;
    UsbmuxFaultKind fault;
    const char* messageType;
    std::function<void(transport::UsbmuxClient&)> call;
    const char* expected; // the exact message, or a part of a parse error's
};

void PrintTo(const HostileCase& value, std::ostream* out)
{
    *out << value.name;
}

void listDevices(transport::UsbmuxClient& client)
{
    transport::usbmuxListDevices(client);
}

void connectLockdown(transport::UsbmuxClient& client)
{
    transport::usbmuxConnect(client, 1, 62078);
}

class HostileReply : public UsbmuxClientTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileReply, FailsWithItsErrorAndLeavesNothingOpen)
{
    testbed.standardMux().addPhone(phone(1, "serial-a"));
    testbed.standardMux().setFault(UsbmuxFault{GetParam().fault, GetParam().messageType, 0});
    std::string message;
    try {
        GetParam().call(client);
    } catch (const std::exception& error) {
        message = error.what();
    }
    EXPECT_NE(message.find(GetParam().expected), std::string::npos) << message;
    EXPECT_TRUE(testbed.standardMux().waitUntilIdle(1000));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HostileReply,
    ::testing::Values(
        HostileCase{"Length15", UsbmuxFaultKind::LengthTooShort, "", listDevices, "invalid usbmux response length"},
        HostileCase{"Length16MiBPlus1", UsbmuxFaultKind::LengthTooLong, "", listDevices, "invalid usbmux response length"},
        HostileCase{"Length16", UsbmuxFaultKind::EmptyBody, "", listDevices, "expected XML tag"},
        HostileCase{"BadPlist", UsbmuxFaultKind::BadPlist, "", listDevices, ""},
        HostileCase{"Kind1", UsbmuxFaultKind::WrongKind, "", listDevices, "usbmux response is not plist protocol"},
        HostileCase{"NeverEnds", UsbmuxFaultKind::NeverEnds, "", listDevices, "recv failed (Winsock 10060)"},
        HostileCase{"Stall", UsbmuxFaultKind::Stall, "", listDevices, "recv failed (Winsock 10060)"},
        HostileCase{"Reset", UsbmuxFaultKind::Reset, "", listDevices, "(Winsock 10054)"},
        HostileCase{"NoDeviceList", UsbmuxFaultKind::MissingKeys, "", listDevices,
                    "usbmux ListDevices response has no DeviceList"},
        HostileCase{"DeviceListDictionary", UsbmuxFaultKind::DeviceListDictionary, "", listDevices,
                    "usbmux ListDevices response has no DeviceList"},
        HostileCase{"ConnectWithoutNumber", UsbmuxFaultKind::MissingKeys, "Connect", connectLockdown,
                    "usbmux could not open device tunnel"},
        HostileCase{"ConnectNeverEnds", UsbmuxFaultKind::NeverEnds, "Connect", connectLockdown,
                    "recv failed (Winsock 10060)"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(UsbmuxClientTest, PairRecordAsStringOrMissingIsNoRecord)
{
    testbed.standardMux().addPhone(phone(1, "serial-a"));
    testbed.standardMux().setFault(UsbmuxFault{UsbmuxFaultKind::PairRecordAsString, "ReadPairRecord", 0});
    EXPECT_FALSE(transport::usbmuxHasPairRecord(client, "serial-a"));
    testbed.standardMux().setFault(UsbmuxFault{UsbmuxFaultKind::MissingKeys, "ReadPairRecord", 0});
    EXPECT_FALSE(transport::usbmuxHasPairRecord(client, "serial-a"));
}

TEST_F(UsbmuxClientTest, SlowReplyWithinTheTimeoutIsAccepted)
{
    testbed.standardMux().addPhone(phone(1, "serial-a"));
    testbed.standardMux().setFault(UsbmuxFault{UsbmuxFaultKind::Slow, "", 200});
    EXPECT_EQ(transport::usbmuxListDevices(client).size(), 1u);
}

} // namespace
