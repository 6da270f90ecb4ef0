#include "AccessRule.h"

#include "platform/driver_components.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace driver {

std::string accessRuleText()
{
    return "# Installed by Tavrin.Driver: the signed-in user may open Apple USB devices (vendor 05ac).\n"
           "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"05ac\", "
           "MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"\n";
}

bool accessRuleCurrent(const std::filesystem::path& rulesFolder)
{
    std::ifstream file(rulesFolder / platform::drivers::appleDeviceAccessRuleFile);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str() == accessRuleText();
}

int writeAccessRule(const std::filesystem::path& rulesFolder)
{
    const auto target = rulesFolder / platform::drivers::appleDeviceAccessRuleFile;
    const auto staging = rulesFolder / (std::string(".") + std::string(platform::drivers::appleDeviceAccessRuleFile) + ".new");
    std::error_code error;
    if (!std::filesystem::is_directory(rulesFolder, error))
        return error ? error.value() : ENOTDIR;
    {
        errno = 0;
        std::ofstream file(staging, std::ios::trunc);
        if (!file)
            return errno != 0 ? errno : EACCES;
        file << accessRuleText();
        file.flush();
        if (!file) {
            std::filesystem::remove(staging, error);
            return EIO;
        }
    }
    // udev never reads a half-written rule: the finished file replaces the old one in one step.
    std::filesystem::permissions(staging, std::filesystem::perms(0644), error);
    std::filesystem::rename(staging, target, error);
    if (error) {
        const int cause = error.value();
        std::filesystem::remove(staging, error);
        return cause;
    }
    return 0;
}

std::vector<std::vector<std::string>> udevApplyCommands()
{
    return {
        {"control", "--reload"},
        {"trigger", "--action=add", "--subsystem-match=usb", "--attr-match=idVendor=05ac"},
    };
}

} // namespace driver
