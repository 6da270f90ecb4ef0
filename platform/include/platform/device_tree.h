#pragma once
// The USB part of the system's device tree, read-only except for hub port control, as the
// device-management code asks for it: nodes with Windows-form instance and hardware ids, their
// started state, parent, hub port, and what a hub reports about one of its ports.
//
// Linux answer: sysfs, read directly below a root that defaults to /sys (tests point it at a
// fixture tree; under umockdev the preload library redirects /sys itself). libudev is used only
// for change notifications (device_notification.h), since it cannot be told another root.
//
// The Windows names are synthesised so that matching code stays as written for them:
//   device     "USB\VID_05AC&PID_12A8\<serial>" (tail "PORT_<devpath>" when the device has no
//              usable serial string; root hubs "USB\ROOT_HUB\usb<bus>")
//   interface  "USB\VID_05AC&PID_12A8&MI_01\<sysfs name>"
//   hardware   "USB\VID_05AC&PID_12A8&REV_1408" then "USB\VID_05AC&PID_12A8" (interfaces
//              with "&MI_nn" appended to each)
//   compatible (interfaces) "USB\Class_FF&SubClass_2A&Prot_FF", "USB\Class_FF&SubClass_2A",
//              "USB\Class_FF", from the interface's class triple
//
// "Started" on Linux (one rule for the whole project):
//   - a device is started when it is present, bound to a USB device driver (the kernel's
//     generic "usb" driver, or one that replaces it such as "apple-mfi-fastcharge"), authorised, running a configuration (bConfigurationValue 1..255) and reachable through
//     its usbfs node (/dev/bus/usb/BBB/DDD);
//   - an interface is started when it is present in its device's active configuration, its
//     device is started and the interface is authorised: bound to a kernel driver, claimed
//     through usbfs, or free to be claimed through usbfs all count. A kernel without a driver
//     for an interface is not a fault on Linux (user-space programs such as usbmuxd serve it).
//   The problem codes keep the configuration manager's numbers: 1 not configured, 10 failed to
//   start (no device driver or no usbfs node), 22 disabled (de-authorised).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::devtree {

struct TreeRoots {
    std::filesystem::path sysfs = "/sys";
    std::filesystem::path dev = "/dev";
};

struct DeviceNode {
    std::string instanceId;
    std::vector<std::string> hardwareIds;
    // Interfaces only: what the interface's class says it is.
    std::vector<std::string> compatibleIds;
    std::string friendlyName;
    std::string description;
    // The node's key for the queries below ("1-1", "1-1.2:1.0", "usb1").
    std::string sysName;
    // The kernel driver bound to the node ("usb", "hub", "usbfs" for a user-space claim, ...).
    std::string driver;
    bool isInterface = false;
};

inline constexpr std::uint32_t ProblemNotConfigured = 1;
inline constexpr std::uint32_t ProblemFailedStart = 10;
inline constexpr std::uint32_t ProblemDisabled = 22;

struct NodeStatus {
    bool started = false;
    std::uint32_t problem = 0;
};

// What a hub knows about the device on one of its ports.
struct HubPortConnection {
    bool connected = false;
    bool deviceIsHub = false;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t serialStringIndex = 0;
    std::uint8_t configurationCount = 0;
    std::uint8_t currentConfiguration = 0;
};

class DeviceTree {
public:
    explicit DeviceTree(TreeRoots roots = {});

    // Present USB devices and interfaces in enumeration order; nothing when the bus list
    // cannot be read.
    std::optional<std::vector<DeviceNode>> presentNodes() const;
    // Read afresh from the node; nothing when the node is gone or unreadable.
    std::optional<std::string> instanceId(std::string_view sysName) const;
    std::optional<NodeStatus> status(std::string_view sysName) const;
    // The port of the parent hub the device is plugged into (1-based).
    std::optional<std::uint32_t> portNumber(std::string_view sysName) const;
    std::optional<std::string> parent(std::string_view sysName) const;

    // The hub interfaces a device node offers (zero or one on Linux): the paths that the port
    // queries below take.
    std::vector<std::string> hubInterfaces(std::string_view hubSysName) const;
    std::optional<HubPortConnection> portConnection(std::string_view hubPath, std::uint32_t port) const;
    // The string and configuration descriptors of the device on the port, as the kernel read
    // them from the device when it enumerated.
    std::optional<std::vector<std::uint8_t>> serialStringDescriptor(std::string_view hubPath, std::uint32_t port) const;
    std::optional<std::vector<std::uint8_t>> configurationDescriptor(std::string_view hubPath, std::uint32_t port,
                                                                     std::uint8_t index) const;
    // Whether the caller may control the port: 0, or the errno of opening its control for writing.
    int openPortControl(std::string_view hubPath, std::uint32_t port) const;
    // Turns the port off and on again, so the device leaves and re-enumerates. 0 or the errno of
    // the failing step (EACCES/EPERM when the caller may not).
    int cyclePort(std::string_view hubPath, std::uint32_t port) const;

    const TreeRoots& roots() const { return roots_; }

private:
    std::filesystem::path nodePath(std::string_view sysName) const;
    std::optional<std::filesystem::path> portDeviceDirectory(std::string_view hubPath, std::uint32_t port) const;
    std::optional<std::vector<std::uint8_t>> rawDescriptors(std::string_view hubPath, std::uint32_t port) const;

    TreeRoots roots_;
};

// The synthesised path of a device interface: "\\?\" + the instance id with every '\' turned
// into '#', '#' and the interface class in braces, as the configuration manager writes them.
std::string deviceInterfacePath(std::string_view instanceId, std::string_view interfaceClass);

} // namespace platform::devtree
