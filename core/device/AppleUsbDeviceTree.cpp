#include "device/AppleUsbDeviceTree.h"

#include "device/AppleInstanceId.h"
#include "device/Utf16Text.h"

#include <cstdio>

namespace transport {
namespace {

using platform::devtree::DeviceNode;
using platform::devtree::DeviceTree;

constexpr int MaxParentSteps = 16;

const DeviceTree& systemTree()
{
    static const DeviceTree tree;
    return tree;
}

std::string joinedHardwareIds(const DeviceNode& node)
{
    std::string joined;
    for (const auto& id : node.hardwareIds) {
        if (!joined.empty())
            joined += '\0';
        joined += id;
    }
    return joined;
}

std::optional<DeviceNode> firstMatching(const std::vector<DeviceNode>& nodes, std::string_view serial)
{
    for (const auto& node : nodes)
        if (instanceIdMatchesSerial(node.instanceId, serial))
            return node;
    return std::nullopt;
}

// The screen-capture interface (vendor class 0xFF, subclass 0x2A) of the capture configuration.
bool isScreenCaptureInterface(const DeviceNode& node)
{
    for (const auto& id : node.compatibleIds)
        if (upperAscii(id) == "USB\\CLASS_FF&SUBCLASS_2A")
            return true;
    return false;
}

bool descendsFrom(const DeviceTree& tree, const std::string& sysName, const std::string& ancestor)
{
    std::string current = sysName;
    for (int step = 0; step < MaxParentSteps; ++step) {
        const auto parent = tree.parent(current);
        if (!parent)
            return false;
        if (*parent == ancestor)
            return true;
        current = *parent;
    }
    return false;
}

} // namespace

bool isNodeStarted(const DeviceTree& tree, std::string_view sysName)
{
    const auto status = tree.status(sysName);
    return status && status->started && status->problem == 0;
}

std::vector<AppleUsbDeviceEntry> listAppleUsbDevices(const DeviceTree& tree)
{
    std::vector<AppleUsbDeviceEntry> entries;
    try {
        const auto nodes = tree.presentNodes();
        if (!nodes)
            return entries;
        for (const auto& node : *nodes) {
            if (!isSupportedAppleProductInstance(node.instanceId))
                continue;
            const std::string hardwareIds = joinedHardwareIds(node);
            if (upperAscii(hardwareIds).find("USB\\VID_05AC") == std::string::npos)
                continue;
            const std::string& name = node.friendlyName.empty() ? node.description : node.friendlyName;
            entries.push_back({utf8ToWide(name), utf8ToWide(hardwareIds)});
        }
    } catch (...) {
        entries.clear();
    }
    return entries;
}

ApplePnpStack inspectApplePnpStack(std::string_view serial, const DeviceTree& tree)
{
    ApplePnpStack stack;
    try {
        if (foldSerial(serial).empty())
            return stack;
        const auto nodes = tree.presentNodes();
        if (!nodes)
            return stack;
        const auto phone = firstMatching(*nodes, serial);
        if (!phone || !isNodeStarted(tree, phone->sysName))
            return stack;
        stack.parentStarted = true;
        for (const auto& node : *nodes) {
            if (!descendsFrom(tree, node.sysName, phone->sysName))
                continue;
            // In the capture configuration the kernel lists the media and management
            // interfaces beside the screen-capture one: that is not the normal stack.
            if (isScreenCaptureInterface(node))
                return {true, false, false};
            const std::string ids = upperAscii(joinedHardwareIds(node));
            if (ids.find("USB\\VID_05AC&PID_") == std::string::npos)
                continue;
            if (ids.find("&MI_00") != std::string::npos)
                stack.mediaStarted = isNodeStarted(tree, node.sysName);
            if (ids.find("&MI_01") != std::string::npos)
                stack.managementStarted = isNodeStarted(tree, node.sysName);
        }
    } catch (...) {
        return {};
    }
    return stack;
}

bool isApplePnpStackNormal(std::string_view serial, const DeviceTree& tree)
{
    const ApplePnpStack stack = inspectApplePnpStack(serial, tree);
    return stack.parentStarted && stack.mediaStarted && stack.managementStarted;
}

bool isDeviceStarted(std::string_view serial, const DeviceTree& tree)
{
    try {
        if (foldSerial(serial).empty())
            return false;
        const auto nodes = tree.presentNodes();
        if (!nodes)
            return false;
        for (const auto& node : *nodes) {
            if (!instanceIdMatchesSerial(node.instanceId, serial))
                continue;
            const auto status = tree.status(node.sysName);
            if (!status)
                return false;
            if (status->started && status->problem == 0)
                return true;
        }
    } catch (...) {
    }
    return false;
}

std::optional<std::uint8_t> readActiveConfigurationFromHub(std::string_view serial, const DeviceTree& tree)
{
    try {
        if (foldSerial(serial).empty())
            return std::nullopt;
        const auto nodes = tree.presentNodes();
        if (!nodes)
            return std::nullopt;
        const auto phone = firstMatching(*nodes, serial);
        if (!phone)
            return std::nullopt;
        unsigned productId = 0;
        if (std::sscanf(upperAscii(joinedHardwareIds(*phone)).c_str(), "USB\\VID_05AC&PID_%4x", &productId) != 1)
            return std::nullopt;
        const auto port = tree.portNumber(phone->sysName);
        if (!port || *port == 0)
            return std::nullopt;
        const auto parent = tree.parent(phone->sysName);
        if (!parent)
            return std::nullopt;
        const auto hubs = tree.hubInterfaces(*parent);
        if (hubs.size() != 1 || hubs.front().empty())
            return std::nullopt;
        const auto connection = tree.portConnection(hubs.front(), *port);
        if (!connection || !connection->connected || connection->vendorId != 0x05AC
            || connection->productId != productId)
            return std::nullopt;
        const auto again = tree.instanceId(phone->sysName);
        if (!again || !instanceIdMatchesSerial(*again, serial) || !isNodeStarted(tree, phone->sysName))
            return std::nullopt;
        return connection->currentConfiguration;
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<AppleUsbDeviceEntry> listAppleUsbDevices()
{
    return listAppleUsbDevices(systemTree());
}

ApplePnpStack inspectApplePnpStack(std::string_view serial)
{
    return inspectApplePnpStack(serial, systemTree());
}

bool isApplePnpStackNormal(std::string_view serial)
{
    return isApplePnpStackNormal(serial, systemTree());
}

bool isDeviceStarted(std::string_view serial)
{
    return isDeviceStarted(serial, systemTree());
}

std::optional<std::uint8_t> readActiveConfigurationFromHub(std::string_view serial)
{
    return readActiveConfigurationFromHub(serial, systemTree());
}

} // namespace transport
