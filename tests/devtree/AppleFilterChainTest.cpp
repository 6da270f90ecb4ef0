#include "devtree/SysfsFixture.h"

#include "device/AppleFilterChain.h"
#include "device/DeviceTreeRegistry.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace transport {
namespace {

constexpr char Serial[] = "00008110-001A2C3E0E81801E";
constexpr char Tail[] = "00008110001A2C3E0E81801E";

std::vector<std::uint8_t> multiString(std::initializer_list<std::u16string> strings)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& s : strings) {
        for (const char16_t c : s) {
            bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        bytes.insert(bytes.end(), {0, 0});
    }
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

RegistryValue filters(std::initializer_list<std::u16string> strings)
{
    return {true, true, RegistryMultiStringType, multiString(strings)};
}

// An in-memory registry with a fault knob for each call the preflight makes.
class FixtureRegistry final : public UsbDeviceRegistry {
public:
    struct Instance {
        std::string name;
        NodeState state = NodeState::Started;
        RegistryValue upper;
        RegistryValue lower;
        bool opens = true;
    };
    struct Product {
        std::string name;
        std::vector<Instance> instances;
        bool opens = true;
        bool countable = true;
        bool instanceNamesReadable = true;
    };
    std::vector<Product> products;
    bool rootOpens = true;
    bool rootEnumerates = true;
    bool throwOnNodeState = false;
    std::set<Key> openKeys;

    Key openUsbRoot() override { return rootOpens ? remember(Path{-1, -1}) : 0; }
    Key openSubkey(Key parent, std::string_view name) override
    {
        Path path = paths_.at(parent);
        if (path.product < 0) {
            for (std::size_t i = 0; i < products.size(); ++i)
                if (products[i].name == name)
                    return products[i].opens ? remember(Path{static_cast<int>(i), -1}) : 0;
        } else {
            auto& instances = products[static_cast<std::size_t>(path.product)].instances;
            for (std::size_t i = 0; i < instances.size(); ++i)
                if (instances[i].name == name)
                    return instances[i].opens ? remember(Path{path.product, static_cast<int>(i)}) : 0;
        }
        return 0;
    }
    Enumeration subkeyName(Key key, std::uint32_t index, std::string& name) override
    {
        const Path path = paths_.at(key);
        if (path.product < 0) {
            if (!rootEnumerates)
                return Enumeration::Failed;
            if (index >= products.size())
                return Enumeration::End;
            name = products[index].name;
            return Enumeration::Found;
        }
        const auto& product = products[static_cast<std::size_t>(path.product)];
        if (!product.instanceNamesReadable)
            return Enumeration::Failed;
        if (index >= product.instances.size())
            return Enumeration::End;
        name = product.instances[index].name;
        return Enumeration::Found;
    }
    std::optional<std::uint32_t> subkeyCount(Key key) override
    {
        const auto& product = products[static_cast<std::size_t>(paths_.at(key).product)];
        if (!product.countable)
            return std::nullopt;
        return static_cast<std::uint32_t>(product.instances.size());
    }
    RegistryValue queryValue(Key key, std::string_view name) override
    {
        const Path path = paths_.at(key);
        const auto& instance =
            products[static_cast<std::size_t>(path.product)].instances[static_cast<std::size_t>(path.instance)];
        return name == "UpperFilters" ? instance.upper : instance.lower;
    }
    void close(Key key) override { openKeys.erase(key); }
    NodeState nodeState(std::string_view instanceId) override
    {
        if (throwOnNodeState)
            throw std::bad_alloc();
        for (const auto& product : products)
            for (const auto& instance : product.instances)
                if ("USB\\" + product.name + "\\" + instance.name == instanceId)
                    return instance.state;
        return NodeState::NotFound;
    }

private:
    struct Path {
        int product;
        int instance;
    };
    Key remember(Path path)
    {
        paths_[next_] = path;
        openKeys.insert(next_);
        return next_++;
    }
    std::map<Key, Path> paths_;
    Key next_ = 1;
};

FixtureRegistry::Instance entry(std::string name,
                                UsbDeviceRegistry::NodeState state = UsbDeviceRegistry::NodeState::Started,
                                RegistryValue upper = {}, RegistryValue lower = {})
{
    return {std::move(name), state, std::move(upper), std::move(lower), true};
}

FixtureRegistry phoneWith(RegistryValue upper, RegistryValue lower,
                          UsbDeviceRegistry::NodeState state = UsbDeviceRegistry::NodeState::Started)
{
    FixtureRegistry registry;
    registry.products = {{"VID_8087&PID_0024", {entry("5&1234&0&1")}},
                         {"VID_05AC&PID_12A8", {entry(Tail, state, std::move(upper), std::move(lower))}},
                         {"VID_05AC&PID_12A8&MI_00", {entry(Tail)}}};
    return registry;
}

struct Case {
    const char* name;
    FixtureRegistry registry;
    std::string serial;
    std::int32_t verdict;
    std::string diagnostic;
};

constexpr char Passed[] = "the selected Apple USB filter chain passed the read-only preflight";
constexpr char Unsafe[] = "legacy libusb0 is stacked with AppleLowerFilter/AppleKmdfFilter";

std::vector<Case> cases()
{
    using State = UsbDeviceRegistry::NodeState;
    std::vector<Case> all;
    all.push_back({"no filter values", phoneWith({}, {}), Serial, 0, Passed});
    all.push_back({"LIBUSB0 above appleKMDFfilter", phoneWith(filters({u"LIBUSB0"}), filters({u"x", u"applekmdffilter"})),
                   Serial, 1, Unsafe});
    all.push_back({"libusb0 above AppleLowerFilter", phoneWith(filters({u"libusb0"}), filters({u"AppleLowerFilter"})),
                   "00008110001a2c3e0e81801e", 1, Unsafe});
    all.push_back({"libusb0 alone", phoneWith(filters({u"libusb0"}), {}), Serial, 0, Passed});
    all.push_back({"Apple filter alone", phoneWith({}, filters({u"AppleLowerFilter"})), Serial, 0, Passed});
    all.push_back({"libusb0 only below", phoneWith({}, filters({u"libusb0", u"AppleLowerFilter"})), Serial, 0, Passed});
    all.push_back({"empty serial", phoneWith({}, {}), "-- --", 2, "selected Apple USB serial is empty after normalization"});
    all.push_back({"serial not in the registry", phoneWith({}, {}), "00008110-FFFF", 2,
                   "the selected Apple USB parent is not present in the registry"});
    all.push_back({"node not present", phoneWith({}, {}, State::NotFound), Serial, 2,
                   "cannot locate the selected Apple USB parent node"});
    all.push_back({"node not started", phoneWith({}, {}, State::NotStarted), Serial, 2,
                   "the selected Apple USB parent is not started"});
    all.push_back({"status unreadable", phoneWith({}, {}, State::StatusUnreadable), Serial, 2,
                   "cannot read the selected Apple USB parent status"});
    all.push_back({"filter value of the wrong type", phoneWith({true, true, 1, multiString({u"libusb0"})}, {}), Serial, 2,
                   "cannot read the selected Apple USB filter chain"});
    all.push_back({"filter value without its NUL", phoneWith({true, true, RegistryMultiStringType, {'l', 0}}, {}),
                   Serial, 2, "cannot read the selected Apple USB filter chain"});
    all.push_back({"filter value of one byte", phoneWith({}, {true, true, RegistryMultiStringType, {0}}), Serial, 2,
                   "cannot read the selected Apple USB filter chain"});

    auto registry = phoneWith({}, {});
    registry.rootOpens = false;
    all.push_back({"root closed", registry, Serial, 2, "cannot open the USB device registry in sysfs"});
    registry = phoneWith({}, {});
    registry.rootEnumerates = false;
    all.push_back({"root not enumerable", registry, Serial, 2, "cannot enumerate the USB device registry in sysfs"});
    registry = phoneWith({}, {});
    registry.products[1].opens = false;
    all.push_back({"product key closed", registry, Serial, 2, "cannot open an Apple USB parent registry key"});
    registry = phoneWith({}, {});
    registry.products[1].countable = false;
    all.push_back({"product key uncountable", registry, Serial, 2, "cannot enumerate Apple USB parent instances"});
    registry = phoneWith({}, {});
    registry.products[1].instanceNamesReadable = false;
    all.push_back({"instance name unreadable", registry, Serial, 2, "cannot enumerate an Apple USB parent instance"});
    registry = phoneWith({}, {});
    registry.products[1].instances[0].opens = false;
    all.push_back({"instance key closed", registry, Serial, 2, "cannot open the selected Apple USB parent registry key"});
    registry = phoneWith({}, {});
    registry.products[0].opens = false; // not an Apple key: never opened
    registry.products[2].opens = false; // an interface key: never opened
    all.push_back({"foreign and interface keys are not examined", registry, Serial, 0, Passed});
    registry = phoneWith({}, {});
    registry.throwOnNodeState = true;
    all.push_back({"unexpected failure", registry, Serial, 2, "unexpected failure while inspecting the Apple USB filter chain"});

    // A second entry of the same phone under another product id decides the outcome.
    registry = phoneWith({}, {});
    registry.products.push_back({"VID_05AC&PID_12AB", {entry(Tail, State::Started, filters({u"libusb0"}), filters({u"AppleKmdfFilter"}))}});
    all.push_back({"unsafe second entry", registry, Serial, 1, Unsafe});
    registry = phoneWith({}, {});
    registry.products.push_back({"VID_05AC&PID_12AB", {entry(Tail, State::NotStarted)}});
    all.push_back({"clean entry and a recorded failure", registry, Serial, 2, "the selected Apple USB parent is not started"});
    return all;
}

TEST(AppleFilterChainTest, VerdictTable)
{
    for (auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto verdict = inspectAppleFilterChain(c.serial, c.registry);
        EXPECT_EQ(verdict.verdict, c.verdict);
        EXPECT_EQ(verdict.diagnostic, c.diagnostic);
        EXPECT_TRUE(c.registry.openKeys.empty()) << "every key opened is closed";
    }
}

TEST(AppleFilterChainTest, MultiStringValues)
{
    EXPECT_EQ(readMultiStringValue({}), std::optional<std::vector<std::u16string>>(std::vector<std::u16string>{}));
    EXPECT_EQ(readMultiStringValue(filters({u"a", u"bc"})), (std::vector<std::u16string>{u"a", u"bc"}));
    RegistryValue stopsAtEmpty{true, true, RegistryMultiStringType, multiString({u"a", u"", u"b"})};
    EXPECT_EQ(readMultiStringValue(stopsAtEmpty), (std::vector<std::u16string>{u"a"}));
    EXPECT_FALSE(readMultiStringValue({true, false, RegistryMultiStringType, multiString({u"a"})}));
}

TEST(AppleFilterChainTest, LinuxRegistryReadsTheInterfaceDriverBindings)
{
    struct Binding {
        const char* name;
        std::string mediaDriver;
        std::string managementDriver;
        std::int32_t verdict;
    };
    const Binding bindings[] = {
        {"usbmuxd's claim only", "", "usbfs", 0},
        {"a usbfs claim beside Apple's tethering driver", "usbfs", "ipheth", 1},
        {"Apple's driver only", "", "ipheth", 0},
    };
    for (const auto& b : bindings) {
        SCOPED_TRACE(b.name);
        tavrin::test::SysfsFixture fixture;
        fixture.addRootHub(1);
        tavrin::test::FixtureDevice phone;
        phone.interfaces = {{0, b.mediaDriver}, {1, b.managementDriver}};
        fixture.addDevice(phone);
        DeviceTreeRegistry registry(fixture.tree());
        EXPECT_EQ(inspectAppleFilterChain(Serial, registry).verdict, b.verdict);
    }

    tavrin::test::SysfsFixture fixture;
    fixture.addRootHub(1);
    tavrin::test::FixtureDevice enumerating;
    enumerating.configuration = 0;
    fixture.addDevice(enumerating);
    DeviceTreeRegistry registry(fixture.tree());
    EXPECT_EQ(inspectAppleFilterChain(Serial, registry).diagnostic, "the selected Apple USB parent is not started");
}

} // namespace
} // namespace transport
