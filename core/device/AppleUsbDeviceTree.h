#pragma once
// A read-only view of Apple phones through the system's device tree, independent of any USB
// library: the supported devices it lists, whether a phone's node and its media (MI_00) and
// management (MI_01) interfaces are started, and the configuration its hub reports. Every call
// lists the present devices afresh, keeps no state, changes nothing, logs nothing and never
// throws. The overloads without a tree read the system's.
#include "platform/device_tree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace transport {

struct AppleUsbDeviceEntry {
    std::u16string displayName;
    // The hardware-id multi-string without its trailing NULs; inner NUL separators kept.
    std::u16string hardwareIds;
};

struct ApplePnpStack {
    bool parentStarted = false;
    bool mediaStarted = false;
    bool managementStarted = false;
};

std::vector<AppleUsbDeviceEntry> listAppleUsbDevices(const platform::devtree::DeviceTree& tree);
std::vector<AppleUsbDeviceEntry> listAppleUsbDevices();

ApplePnpStack inspectApplePnpStack(std::string_view serial, const platform::devtree::DeviceTree& tree);
ApplePnpStack inspectApplePnpStack(std::string_view serial);
bool isApplePnpStackNormal(std::string_view serial, const platform::devtree::DeviceTree& tree);
bool isApplePnpStackNormal(std::string_view serial);

bool isDeviceStarted(std::string_view serial, const platform::devtree::DeviceTree& tree);
bool isDeviceStarted(std::string_view serial);

std::optional<std::uint8_t> readActiveConfigurationFromHub(std::string_view serial,
                                                           const platform::devtree::DeviceTree& tree);
std::optional<std::uint8_t> readActiveConfigurationFromHub(std::string_view serial);

// Started: the status reads, the node is started and has no problem.
bool isNodeStarted(const platform::devtree::DeviceTree& tree, std::string_view sysName);

} // namespace transport
