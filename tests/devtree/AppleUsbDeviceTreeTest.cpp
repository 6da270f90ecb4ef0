#include "devtree/SysfsFixture.h"

#include "device/AppleInstanceId.h"
#include "device/AppleMobileDeviceSupport.h"
#include "device/AppleUsbDeviceTree.h"

#include <gtest/gtest.h>

namespace transport {
namespace {

using tavrin::test::FixtureDevice;
using tavrin::test::FixtureInterface;
using tavrin::test::SysfsFixture;

constexpr char PhoneSerial[] = "00008110001A2C3E0E81801E";
constexpr char PhoneUdid[] = "00008110-001a2c3e0e81801e";

class AppleUsbDeviceTreeTest : public ::testing::Test {
protected:
    AppleUsbDeviceTreeTest() { fixture.addRootHub(1); }
    SysfsFixture fixture;
};

TEST_F(AppleUsbDeviceTreeTest, CompositePhoneIsListedOnceByItsParentNode)
{
    fixture.addDevice({});
    const auto nodes = fixture.tree().presentNodes();
    ASSERT_TRUE(nodes);
    std::vector<std::string> ids;
    for (const auto& node : *nodes)
        ids.push_back(node.instanceId);
    EXPECT_NE(std::find(ids.begin(), ids.end(), std::string("USB\\VID_05AC&PID_12A8\\") + PhoneSerial), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "USB\\VID_05AC&PID_12A8&MI_01\\1-1:4.1"), ids.end());

    const auto entries = listAppleUsbDevices(fixture.tree());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].displayName, u"iPhone");
    EXPECT_EQ(entries[0].hardwareIds, std::u16string(u"USB\\VID_05AC&PID_12A8&REV_1408") + u'\0' + u"USB\\VID_05AC&PID_12A8");
}

TEST_F(AppleUsbDeviceTreeTest, OnlySupportedAppleProductsAreListed)
{
    struct Case {
        std::uint16_t vendor;
        std::uint16_t product;
        bool listed;
    };
    const Case cases[] = {{0x05AC, 0x12A8, true}, {0x05AC, 0x1295, false}, {0x05AC, 0x12AC, true},
                          {0x05AC, 0x1298, false}, {0x18D1, 0x12A8, false}};
    int port = 1;
    std::size_t expected = 0;
    fixture.addRootHub(2, 8);
    for (const auto& c : cases) {
        FixtureDevice described;
        described.sysName = "2-" + std::to_string(port++);
        described.vendorId = c.vendor;
        described.productId = c.product;
        described.serial = "SERIAL" + std::to_string(port);
        fixture.addDevice(described);
        expected += c.listed ? 1 : 0;
    }
    EXPECT_EQ(listAppleUsbDevices(fixture.tree()).size(), expected);
}

TEST_F(AppleUsbDeviceTreeTest, EmptyWhenTheBusCannotBeRead)
{
    platform::devtree::DeviceTree missing({"/nonexistent/sys", "/nonexistent/dev"});
    EXPECT_TRUE(listAppleUsbDevices(missing).empty());
    EXPECT_FALSE(isDeviceStarted(PhoneSerial, missing));
    EXPECT_FALSE(readActiveConfigurationFromHub(PhoneSerial, missing));
}

TEST_F(AppleUsbDeviceTreeTest, SerialWithDashesOrOtherCaseMatchesTheInstanceTail)
{
    fixture.addDevice({});
    EXPECT_TRUE(isDeviceStarted(PhoneUdid, fixture.tree()));
    EXPECT_TRUE(isDeviceStarted("00008110001a2c3e0e81801e", fixture.tree()));
    EXPECT_FALSE(isDeviceStarted("00008110001a2c3e0e81801f", fixture.tree()));
    EXPECT_FALSE(isDeviceStarted("--", fixture.tree()));
}

struct StackCase {
    const char* name;
    FixtureDevice described;
    ApplePnpStack expected;
};

FixtureDevice withInterfaces(std::vector<FixtureInterface> interfaces)
{
    FixtureDevice described;
    described.interfaces = std::move(interfaces);
    return described;
}

FixtureDevice changed(void (*change)(FixtureDevice&))
{
    FixtureDevice described;
    change(described);
    return described;
}

TEST_F(AppleUsbDeviceTreeTest, InterfaceStatesFollowTheLinuxStartedRule)
{
    const StackCase cases[] = {
        {"normal: media free for usbfs, management claimed", FixtureDevice{}, {true, true, true}},
        {"management de-authorised", withInterfaces({{0, "", true}, {1, "usbfs", false}}), {true, true, false}},
        {"management missing", withInterfaces({{0, "", true}}), {true, true, false}},
        {"media bound to a kernel driver", withInterfaces({{0, "usb-storage", true}, {1, "", true}}), {true, true, true}},
        {"device not configured (mid re-enumeration)", changed([](FixtureDevice& s) { s.configuration = 0; }), {}},
        {"device without a driver", changed([](FixtureDevice& s) { s.driver = ""; }), {}},
        {"device de-authorised", changed([](FixtureDevice& s) { s.authorized = false; }), {}},
        {"no usbfs node", changed([](FixtureDevice& s) { s.usbfsNode = false; }), {}},
        {"capture configuration: media and management beside the screen-capture interface",
         changed([](FixtureDevice& s) {
             s.configuration = s.configurationCount = 5;
             s.interfaces.push_back({2, "usbfs", true, 0xFF, 0x2A});
         }),
         {true, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SysfsFixture tree;
        tree.addRootHub(1);
        tree.addDevice(c.described);
        const auto stack = inspectApplePnpStack(PhoneUdid, tree.tree());
        EXPECT_EQ(stack.parentStarted, c.expected.parentStarted);
        EXPECT_EQ(stack.mediaStarted, c.expected.mediaStarted);
        EXPECT_EQ(stack.managementStarted, c.expected.managementStarted);
        EXPECT_EQ(isApplePnpStackNormal(PhoneUdid, tree.tree()),
                  c.expected.parentStarted && c.expected.mediaStarted && c.expected.managementStarted);
        EXPECT_EQ(isDeviceStarted(PhoneUdid, tree.tree()), c.expected.parentStarted);
    }
}

TEST_F(AppleUsbDeviceTreeTest, TwoPhonesBehindAHubAreToldApartBySerial)
{
    FixtureDevice hub;
    hub.sysName = "1-2";
    hub.vendorId = 0x2109;
    hub.productId = 0x2817;
    hub.serial = "";
    hub.isHub = true;
    hub.configuration = 1;
    hub.configurationCount = 1;
    hub.interfaces = {};
    fixture.addDevice(hub);
    FixtureDevice first;
    first.sysName = "1-2.1";
    first.configuration = 4;
    fixture.addDevice(first);
    FixtureDevice second;
    second.sysName = "1-2.3";
    second.serial = "00008030000A11223344556E";
    second.productId = 0x12AB;
    second.configuration = 5;
    second.configurationCount = 5;
    fixture.addDevice(second);

    EXPECT_EQ(listAppleUsbDevices(fixture.tree()).size(), 2u);
    EXPECT_EQ(readActiveConfigurationFromHub(PhoneUdid, fixture.tree()), std::optional<std::uint8_t>(4));
    EXPECT_EQ(readActiveConfigurationFromHub("00008030-000a11223344556e", fixture.tree()),
              std::optional<std::uint8_t>(5));
    fixture.setAttribute("1-2.3:5.1", "authorized", "0\n");
    EXPECT_TRUE(isApplePnpStackNormal(PhoneUdid, fixture.tree()));
    EXPECT_FALSE(isApplePnpStackNormal("00008030000A11223344556E", fixture.tree()));
}

TEST_F(AppleUsbDeviceTreeTest, HubConfigurationNeedsOneHubInterfaceAndAStartedPhone)
{
    fixture.addDevice({});
    EXPECT_EQ(readActiveConfigurationFromHub(PhoneSerial, fixture.tree()), std::optional<std::uint8_t>(4));

    fixture.setAttribute("1-1", "bConfigurationValue", "\n");
    EXPECT_FALSE(readActiveConfigurationFromHub(PhoneSerial, fixture.tree())) << "not started";
    fixture.setAttribute("1-1", "bConfigurationValue", "4\n");

    fixture.addHubInterface("usb1", "1-0:1.1");
    EXPECT_FALSE(readActiveConfigurationFromHub(PhoneSerial, fixture.tree())) << "two hub paths";
}

TEST_F(AppleUsbDeviceTreeTest, PhoneThatLeftTheBusIsNoLongerSeen)
{
    fixture.addDevice({});
    fixture.removeDevice("1-1");
    EXPECT_TRUE(listAppleUsbDevices(fixture.tree()).empty());
    EXPECT_FALSE(isDeviceStarted(PhoneSerial, fixture.tree()));
    const auto stack = inspectApplePnpStack(PhoneSerial, fixture.tree());
    EXPECT_FALSE(stack.parentStarted || stack.mediaStarted || stack.managementStarted);
}

TEST(AppleInstanceIdTest, InstanceIdShapes)
{
    struct Case {
        const char* id;
        bool apple;
        bool supported;
    };
    const Case cases[] = {
        {"USB\\VID_05AC&PID_12A8\\00008110001A2C3E0E81801E", true, true},
        {"usb\\vid_05ac&pid_12a8\\abc", true, true},
        {"USB\\VID_05AC&PID_1295\\abc", true, false},
        {"USB\\VID_05AC&PID_12A8&MI_01\\1-1:4.1", false, false},
        {"USB\\VID_05AC&PID_12A8\\abc&MI_00", false, false},
        {"USB\\VID_05AC&PID_12A8\\", false, false},
        {"USB\\VID_05AC&PID_12A8\\a\\b", false, false},
        {"USB\\VID_05AC&PID_12G8\\abc", false, false},
        {"USB\\VID_18D1&PID_12A8\\abc", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(isAppleDeviceInstanceId(c.id), c.apple);
        EXPECT_EQ(isSupportedAppleProductInstance(c.id), c.supported);
    }
    EXPECT_TRUE(instanceIdMatchesSerial("USB\\VID_05AC&PID_12A8\\00008110001A2C3E0E81801E", PhoneUdid));
    EXPECT_FALSE(instanceIdMatchesSerial("USB\\VID_05AC&PID_12A8\\00008110001A2C3E0E81801E", "-- --"));
    EXPECT_EQ(foldSerial("0000-81 10/aB"), "00008110ab");
}

struct ScriptedSupport final : AppleSupportSource {
    bool service = false;
    bool running = false;
    bool package = false;
    bool serviceInstalled() const override { return service; }
    bool serviceRunning() const override { return running; }
    bool packageInstalled() const override { return package; }
};

TEST(AppleMobileDeviceSupportTest, ServiceThenPackage)
{
    ScriptedSupport source;
    auto support = probeAppleMobileDeviceSupport(source);
    EXPECT_FALSE(support.installed);
    EXPECT_FALSE(support.running);

    source.package = true;
    source.running = true; // a running service is not asked about when only the package is there
    support = probeAppleMobileDeviceSupport(source);
    EXPECT_TRUE(support.installed);
    EXPECT_FALSE(support.running);

    source.service = true;
    support = probeAppleMobileDeviceSupport(source);
    EXPECT_TRUE(support.installed);
    EXPECT_TRUE(support.running);
}

} // namespace
} // namespace transport
