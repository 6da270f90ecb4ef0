#pragma once
// The system pieces that wired mirroring of Apple phones depends on, as read-only questions: the
// udev rules that give access to Apple USB devices, the udev and usbmuxd daemons answering, the
// usbfs device nodes and the libusb-0.1 runtime, and the kernel's iPhone tethering module. Every
// path is taken below a root folder, so tests can answer from a fixture tree.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::drivers {

struct SystemRoots {
    std::filesystem::path root = "/";
    // The kernel whose modules count as shipped; empty: the running kernel's release.
    std::string kernelRelease;
};

// usbmuxd's own rules, which hand a plugged-in Apple phone to the daemon.
inline constexpr std::string_view usbmuxdRulesFile = "39-usbmuxd.rules";
// The rule the driver installer writes so the operator's programs may open Apple USB devices.
inline constexpr std::string_view appleDeviceAccessRuleFile = "69-tavrin-apple-usb.rules";
// The libusb-0.1 runtime that the core binds by name.
inline constexpr std::string_view libusb0RuntimeFile = "libusb-0.1.so.4";
// The kernel module behind an iPhone's USB ethernet (personal hotspot).
inline constexpr std::string_view appleEthernetModule = "ipheth";

// A rules file of that name in one of udev's rules folders (packaged, local, runtime).
bool udevRuleInstalled(std::string_view fileName, const SystemRoots& roots = {});
// udevd accepts a connection on its control socket (a refusal for rights still means it listens).
bool udevRunning(const SystemRoots& roots = {});
// usbmuxd accepts a connection on its socket.
bool usbmuxdAnswers(const SystemRoots& roots = {});
// The usbfs device nodes folder that libusb opens devices through.
bool usbDeviceNodesPresent(const SystemRoots& roots = {});
// A shared library of that file name in the system's library folders.
bool systemLibraryPresent(std::string_view fileName, const SystemRoots& roots = {});
// The module is shipped for the kernel: listed in its modules.dep (as a loadable module) or in
// its modules.builtin.
bool kernelModuleShipped(std::string_view module, const SystemRoots& roots = {});
// The module is loaded now (or built in): the kernel lists it under /sys/module.
bool kernelModuleLoaded(std::string_view module, const SystemRoots& roots = {});

} // namespace platform::drivers
