#include "device/DeviceTreeRegistry.h"

#include "device/AppleInstanceId.h"

#include <algorithm>

namespace transport {
namespace {

using platform::devtree::DeviceNode;

constexpr std::string_view UsbClaimDriver = "usbfs";
constexpr std::string_view AppleKernelDrivers[] = {"ipheth", "apple-mfi-fastcharge"};

bool isAppleKernelDriver(std::string_view driver)
{
    return std::find(std::begin(AppleKernelDrivers), std::end(AppleKernelDrivers), driver) != std::end(AppleKernelDrivers);
}

std::string deviceOfInterface(const std::string& sysName)
{
    return sysName.substr(0, sysName.find(':'));
}

std::vector<std::uint8_t> multiString(const std::vector<std::string>& strings)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& text : strings) {
        for (const char c : text) {
            bytes.push_back(static_cast<std::uint8_t>(c));
            bytes.push_back(0);
        }
        bytes.insert(bytes.end(), {0, 0});
    }
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

} // namespace

DeviceTreeRegistry::DeviceTreeRegistry(platform::devtree::DeviceTree tree) : tree_(std::move(tree)) {}

void DeviceTreeRegistry::snapshot()
{
    products_.clear();
    for (const DeviceNode& node : nodes_) {
        if (!node.instanceId.starts_with("USB\\"))
            continue;
        const std::size_t tail = node.instanceId.rfind('\\');
        if (tail <= 4)
            continue;
        const std::string productName = node.instanceId.substr(4, tail - 4);
        auto product = std::find_if(products_.begin(), products_.end(), [&](const Product& p) {
            return upperAscii(p.name) == upperAscii(productName);
        });
        if (product == products_.end())
            product = products_.insert(products_.end(), Product{productName, {}});
        Instance instance{node.instanceId.substr(tail + 1), {}, {}};
        if (!node.isInterface) {
            bool claimed = false;
            bool appleDriver = isAppleKernelDriver(node.driver);
            for (const DeviceNode& child : nodes_) {
                if (!child.isInterface || deviceOfInterface(child.sysName) != node.sysName)
                    continue;
                claimed = claimed || child.driver == UsbClaimDriver;
                appleDriver = appleDriver || isAppleKernelDriver(child.driver);
            }
            if (claimed)
                instance.upperFilters.push_back("libusb0");
            if (appleDriver)
                instance.lowerFilters.push_back("AppleLowerFilter");
        }
        product->instances.push_back(std::move(instance));
    }
}

UsbDeviceRegistry::Key DeviceTreeRegistry::openUsbRoot()
{
    auto nodes = tree_.presentNodes();
    if (!nodes)
        return 0;
    nodes_ = std::move(*nodes);
    snapshot();
    open_[nextKey_] = OpenKey{};
    return nextKey_++;
}

std::vector<std::string> DeviceTreeRegistry::subkeysOf(const OpenKey& key) const
{
    std::vector<std::string> names;
    if (key.product < 0) {
        for (const auto& product : products_)
            names.push_back(product.name);
    } else if (key.instance < 0) {
        for (const auto& instance : products_[static_cast<std::size_t>(key.product)].instances)
            names.push_back(instance.name);
    }
    return names;
}

UsbDeviceRegistry::Key DeviceTreeRegistry::openSubkey(Key parent, std::string_view name)
{
    const auto found = open_.find(parent);
    if (found == open_.end())
        return 0;
    const std::vector<std::string> names = subkeysOf(found->second);
    const auto at = std::find_if(names.begin(), names.end(),
                                 [&](const std::string& n) { return upperAscii(n) == upperAscii(name); });
    if (at == names.end())
        return 0;
    OpenKey key = found->second;
    const int index = static_cast<int>(at - names.begin());
    if (key.product < 0)
        key.product = index;
    else
        key.instance = index;
    open_[nextKey_] = key;
    return nextKey_++;
}

UsbDeviceRegistry::Enumeration DeviceTreeRegistry::subkeyName(Key key, std::uint32_t index, std::string& name)
{
    const auto found = open_.find(key);
    if (found == open_.end())
        return Enumeration::Failed;
    const std::vector<std::string> names = subkeysOf(found->second);
    if (index >= names.size())
        return Enumeration::End;
    name = names[index];
    return Enumeration::Found;
}

std::optional<std::uint32_t> DeviceTreeRegistry::subkeyCount(Key key)
{
    const auto found = open_.find(key);
    if (found == open_.end())
        return std::nullopt;
    return static_cast<std::uint32_t>(subkeysOf(found->second).size());
}

RegistryValue DeviceTreeRegistry::queryValue(Key key, std::string_view name)
{
    const auto found = open_.find(key);
    if (found == open_.end() || found->second.instance < 0)
        return {};
    const Instance& instance = products_[static_cast<std::size_t>(found->second.product)]
                                   .instances[static_cast<std::size_t>(found->second.instance)];
    const std::vector<std::string>* filters = nullptr;
    if (name == "UpperFilters")
        filters = &instance.upperFilters;
    else if (name == "LowerFilters")
        filters = &instance.lowerFilters;
    if (filters == nullptr || filters->empty())
        return {};
    return {true, true, RegistryMultiStringType, multiString(*filters)};
}

void DeviceTreeRegistry::close(Key key)
{
    open_.erase(key);
}

UsbDeviceRegistry::NodeState DeviceTreeRegistry::nodeState(std::string_view instanceId)
{
    const auto nodes = tree_.presentNodes();
    if (!nodes)
        return NodeState::NotFound;
    const auto node = std::find_if(nodes->begin(), nodes->end(), [&](const DeviceNode& n) {
        return upperAscii(n.instanceId) == upperAscii(instanceId);
    });
    if (node == nodes->end())
        return NodeState::NotFound;
    const auto status = tree_.status(node->sysName);
    if (!status)
        return NodeState::StatusUnreadable;
    return status->started ? NodeState::Started : NodeState::NotStarted;
}

} // namespace transport
