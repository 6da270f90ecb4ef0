#pragma once
// Where the installer does its work. The defaults are the system's; the environment can point
// each elsewhere, so the installer can be exercised without touching the machine's udev.
#include <filesystem>

namespace driver {

struct DriverSettings {
    // TAVRIN_DRIVER_RULES_DIR: the udev rules folder the access rule goes to.
    std::filesystem::path rulesFolder = "/etc/udev/rules.d";
    // TAVRIN_DRIVER_UDEVADM: udev's control program.
    std::filesystem::path udevadm = "/usr/bin/udevadm";
    // TAVRIN_DRIVER_SYSTEM_ROOT: the root below which usbmuxd is looked for.
    std::filesystem::path systemRoot = "/";
};

DriverSettings settingsFromEnvironment();

} // namespace driver
