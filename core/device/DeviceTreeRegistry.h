#pragma once
// The USB device registry answered from the device tree, read once when the root key opens.
// Product keys are the middle part of the present nodes' instance ids ("VID_05AC&PID_12A8",
// "VID_05AC&PID_12A8&MI_01"), instance keys their tails. The filter values describe what holds
// the device's interfaces on Linux:
//   "UpperFilters" lists "libusb0" while an interface is claimed through usbfs by a user-space
//   USB library (the kernel reports the driver "usbfs");
//   "LowerFilters" lists "AppleLowerFilter" while a kernel driver made for Apple devices
//   ("ipheth", "apple-mfi-fastcharge") is bound to the device or one of its interfaces.
// A value is absent when it would be empty.
#include "device/UsbDeviceRegistry.h"
#include "platform/device_tree.h"

#include <map>
#include <vector>

namespace transport {

class DeviceTreeRegistry final : public UsbDeviceRegistry {
public:
    explicit DeviceTreeRegistry(platform::devtree::DeviceTree tree);

    Key openUsbRoot() override;
    Key openSubkey(Key parent, std::string_view name) override;
    Enumeration subkeyName(Key key, std::uint32_t index, std::string& name) override;
    std::optional<std::uint32_t> subkeyCount(Key key) override;
    RegistryValue queryValue(Key key, std::string_view name) override;
    void close(Key key) override;
    NodeState nodeState(std::string_view instanceId) override;

private:
    struct Instance {
        std::string name;
        std::vector<std::string> upperFilters;
        std::vector<std::string> lowerFilters;
    };
    struct Product {
        std::string name;
        std::vector<Instance> instances;
    };
    struct OpenKey {
        int product = -1;  // -1: the root
        int instance = -1; // -1: a product key
    };

    void snapshot();
    std::vector<std::string> subkeysOf(const OpenKey& key) const;

    platform::devtree::DeviceTree tree_;
    std::vector<platform::devtree::DeviceNode> nodes_;
    std::vector<Product> products_;
    std::map<Key, OpenKey> open_;
    Key nextKey_ = 1;
};

} // namespace transport
