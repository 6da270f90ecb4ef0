// The reply readers apart from any socket: device lists, tunnel and pair-record answers,
// frames, lockdown values, text conversion and serial matching.
#include "device/DeviceMetadataCache.h"
#include "device/DeviceStatusText.h"
#include "device/LockdownClient.h"
#include "device/LockdownFrame.h"
#include "device/Utf16Text.h"
#include "transport/SerialNormalization.h"
#include "transport/UsbmuxClient.h"
#include "transport/UsbmuxFrame.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

plist::Value document(const std::string& body)
{
    return plist::parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + body + "</plist>");
}

TEST(UsbmuxDeviceList, SkipsElementsWithoutPropertiesOrSerialAndDefaultsMissingNumbers)
{
    const plist::Value reply = document(
        "<dict><key>DeviceList</key><array>"
        "<string>not a dictionary</string>"
        "<dict><key>DeviceID</key><integer>1</integer></dict>"
        "<dict><key>DeviceID</key><integer>2</integer><key>Properties</key><string>x</string></dict>"
        "<dict><key>DeviceID</key><integer>3</integer><key>Properties</key><dict>"
        "<key>SerialNumber</key><string></string></dict></dict>"
        "<dict><key>Properties</key><dict><key>SerialNumber</key><string>no-id</string></dict></dict>"
        "<dict><key>DeviceID</key><integer>4294967301</integer><key>Properties</key><dict>"
        "<key>SerialNumber</key><data>QUJD</data><key>ConnectionType</key><string>USB</string>"
        "<key>ProductID</key><integer>4776</integer><key>LocationID</key><integer>336592896</integer>"
        "</dict></dict>"
        "<dict><key>DeviceID</key><string>9</string><key>Properties</key><dict>"
        "<key>SerialNumber</key><integer>5</integer></dict></dict>"
        "</array></dict>");
    const auto devices = transport::usbmuxDevicesFromReply(reply);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].serialNumber, "no-id");
    EXPECT_EQ(devices[0].deviceId, 0u);
    EXPECT_EQ(devices[0].connectionType, "");
    EXPECT_EQ(devices[0].productId, 0u);
    EXPECT_EQ(devices[1].deviceId, 5u); // cut to 32 bits
    EXPECT_EQ(devices[1].serialNumber, "QUJD");
    EXPECT_EQ(devices[1].productId, 0x12A8u);
    EXPECT_EQ(devices[1].locationId, 336592896u);
}

TEST(UsbmuxDeviceList, EmptyListIsNoDevices)
{
    EXPECT_TRUE(transport::usbmuxDevicesFromReply(document("<dict><key>DeviceList</key><array/></dict>")).empty());
}

struct AnswerCase {
    const char* body;
    bool tunnel;
    bool pairRecord;
};

void PrintTo(const AnswerCase& value, std::ostream* out)
{
    *out << value.body;
}

class UsbmuxAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(UsbmuxAnswer, TunnelAndPairRecordAreReadStrictly)
{
    const plist::Value reply = document(GetParam().body);
    EXPECT_EQ(transport::usbmuxTunnelAccepted(reply), GetParam().tunnel);
    EXPECT_EQ(transport::usbmuxPairRecordPresent(reply), GetParam().pairRecord);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UsbmuxAnswer,
    ::testing::Values(AnswerCase{"<dict><key>Number</key><integer>0</integer></dict>", true, false},
                      AnswerCase{"<dict><key>Number</key><integer>3</integer></dict>", false, false},
                      AnswerCase{"<dict><key>Number</key><string>0</string></dict>", false, false},
                      AnswerCase{"<dict/>", false, false},
                      AnswerCase{"<dict><key>PairRecordData</key><data>QUJD</data></dict>", false, true},
                      AnswerCase{"<dict><key>PairRecordData</key><data></data></dict>", false, false},
                      AnswerCase{"<dict><key>PairRecordData</key><string>QUJD</string></dict>", false, false},
                      AnswerCase{"<array/>", false, false}));

TEST(UsbmuxFrame, HeaderIsLittleEndianLengthVersionKindTag)
{
    const std::string frame = transport::encodeUsbmuxFrame(1, 8, 0x01020304, "body");
    ASSERT_EQ(frame.size(), 20u);
    EXPECT_EQ(frame.substr(0, 16), std::string("\x14\0\0\0\x01\0\0\0\x08\0\0\0\x04\x03\x02\x01", 16));
    const transport::UsbmuxHeader header = transport::decodeUsbmuxHeader(frame);
    EXPECT_EQ(header.length, 20u);
    EXPECT_EQ(header.tag, 0x01020304u);
}

TEST(UsbmuxFrame, ReplyLengthBounds)
{
    const auto bodyLength = [](std::uint32_t length, std::uint32_t kind = 8) {
        return transport::checkUsbmuxReplyHeader({length, 1, kind, 1});
    };
    EXPECT_EQ(bodyLength(16), 0u);
    EXPECT_EQ(bodyLength(16777216), 16777200u);
    EXPECT_THROW(bodyLength(15), std::runtime_error);
    EXPECT_THROW(bodyLength(16777217), std::runtime_error);
    try {
        bodyLength(100, 1);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "usbmux response is not plist protocol");
    }
}

TEST(UsbmuxFrame, WholeReplyFrameIsCheckedAndRead)
{
    const std::string body = plist::serialize(document("<dict><key>Number</key><integer>0</integer></dict>"));
    EXPECT_TRUE(transport::usbmuxTunnelAccepted(transport::parseUsbmuxReplyFrame(transport::encodeUsbmuxFrame(1, 8, 1, body))));
    EXPECT_THROW(transport::parseUsbmuxReplyFrame(transport::encodeUsbmuxFrame(1, 8, 1, body).substr(0, 20)),
                 std::runtime_error);
    EXPECT_THROW(transport::parseUsbmuxReplyFrame("short"), std::runtime_error);
}

TEST(LockdownFrame, LengthIsBigEndianAndBounded)
{
    EXPECT_EQ(transport::encodeLockdownFrame("abc"), std::string("\0\0\0\x03" "abc", 7));
    EXPECT_EQ(transport::checkLockdownLength(std::string("\0\x80\0\0", 4)), 8388608u);
    for (const std::string& length : {std::string(4, '\0'), std::string("\0\x80\0\x01", 4), std::string("\xff\xff\xff\xff")}) {
        try {
            transport::checkLockdownLength(length);
            FAIL();
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "invalid lockdownd plist length");
        }
    }
}

struct LockdownCase {
    const char* name;
    const char* body;
    std::uint8_t accessible;
    const char16_t* deviceName;
    const char16_t* productType;
    const char16_t* status;
};

void PrintTo(const LockdownCase& value, std::ostream* out)
{
    *out << value.name;
}

class LockdownValues : public ::testing::TestWithParam<LockdownCase> {};

TEST_P(LockdownValues, FillTheEntry)
{
    transport::DeviceListEntry entry;
    entry.name = u"iPhone";
    entry.status = u"before";
    transport::applyLockdownValues(document(GetParam().body), entry);
    EXPECT_EQ(entry.lockdownAccessible, GetParam().accessible);
    EXPECT_EQ(entry.name, GetParam().deviceName);
    EXPECT_EQ(entry.productType, GetParam().productType);
    EXPECT_EQ(entry.status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LockdownValues,
    ::testing::Values(
        LockdownCase{"AllValues",
                     "<dict><key>Value</key><dict><key>DeviceName</key><string>Ann's</string>"
                     "<key>ProductType</key><string>iPhone15,3</string></dict></dict>",
                     1, u"Ann's", u"iPhone15,3", u"before"},
        LockdownCase{"NoDeviceName", "<dict><key>Value</key><dict/></dict>", 1, u"iPhone", u"", u"before"},
        LockdownCase{"NameNotText", "<dict><key>Value</key><dict><key>DeviceName</key><integer>1</integer></dict></dict>",
                     1, u"iPhone", u"", u"before"},
        LockdownCase{"ValueNotDictionary", "<dict><key>Value</key><string>x</string></dict>", 0, u"iPhone", u"",
                     u"before"},
        LockdownCase{"Error", "<dict><key>Error</key><string>InvalidHostID</string></dict>", 0, u"iPhone", u"",
                     u"设备已连接，但 Lockdown 拒绝访问：InvalidHostID"},
        LockdownCase{"ErrorNotText", "<dict><key>Error</key><integer>7</integer></dict>", 0, u"iPhone", u"",
                     u"设备已连接，但 Lockdown 拒绝访问："}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Utf8ToWide, StrictConversion)
{
    EXPECT_EQ(transport::utf8ToWide(""), u"");
    EXPECT_EQ(transport::utf8ToWide("iPhone"), u"iPhone");
    EXPECT_EQ(transport::utf8ToWide("设备"), u"设备");
    EXPECT_EQ(transport::utf8ToWide("\xF0\x9F\x93\xB1"), u"\U0001F4F1");
    for (const char* invalid : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ab\xE2\x82", "\x80", "\xFF"})
        EXPECT_EQ(transport::utf8ToWide(invalid), u"<invalid UTF-8>") << invalid;
}

TEST(SerialsMatch, NormalFormsCompare)
{
    EXPECT_TRUE(transport::serialsMatch("00008101000A1B2C3D4E5F60", "00008101-000a1b2c3d4e5f60"));
    EXPECT_TRUE(transport::serialsMatch(" abc\t", "ABC"));
    EXPECT_TRUE(transport::serialsMatch(std::string("abc\0\0", 5), "abc"));
    EXPECT_FALSE(transport::serialsMatch(std::string("abc\0x", 5), "abc"));
    EXPECT_FALSE(transport::serialsMatch("", ""));
    EXPECT_FALSE(transport::serialsMatch("abc", "abd"));
}

TEST(FindUsbmuxUsbDevice, NeedsExactUsbConnectionType)
{
    const std::vector<transport::UsbmuxDevice> devices = {{1, "serial-a", "Network", 0x12A8, 0},
                                                          {2, "serial-b", "usb", 0x12A8, 0},
                                                          {3, "serial-c", "USB", 0x12A8, 0}};
    EXPECT_FALSE(transport::findUsbmuxUsbDevice(devices, "serial-a"));
    EXPECT_FALSE(transport::findUsbmuxUsbDevice(devices, "serial-b"));
    EXPECT_TRUE(transport::findUsbmuxUsbDevice(devices, "SERIAL-C"));
}

TEST(DeviceMetadataCache, HashesSerialsWithFnv1a64)
{
    EXPECT_EQ(transport::SerialHash{}(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(transport::SerialHash{}("a"), 0xaf63dc4c8601ec8cull);
}

} // namespace
