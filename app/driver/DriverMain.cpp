// Tavrin.Driver: the driver installer beside the workbench.
//   --first-run-pipe <nonce> prepare <serial>   the workbench's unattended preparation of a phone
//   [--select-device <udid>]                    the operator's run: install or repair the rule
//   --apply-access-rule <rules folder> <udevadm> the elevated step of both (started by itself)
#include "AccessRule.h"
#include "DriverSettings.h"
#include "FirstRunPreparation.h"

#include "platform/driver_components.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::cerr << "usage: Tavrin.Driver [--select-device <udid>]\n"
                 "       Tavrin.Driver --first-run-pipe <nonce> prepare <serial>\n";
    return 64;
}

int runOperator(const std::string& udid, const driver::DriverSettings& settings)
{
    if (!udid.empty())
        std::cout << "设备：" << udid << "\n";
    const std::string rule = (settings.rulesFolder / platform::drivers::appleDeviceAccessRuleFile).string();
    std::error_code unreadable; // a folder we may not look into still gets the rule through the helper
    const bool repair = std::filesystem::exists(rule, unreadable);
    if (driver::accessRuleCurrent(settings.rulesFolder)) {
        std::cout << "Apple 设备访问规则已安装：" << rule << std::endl;
        return 0;
    }
    const driver::ApplyResult result = driver::applyAccessRule(settings, [] { return false; });
    switch (result.outcome) {
    case driver::ApplyOutcome::Applied:
        std::cout << (repair ? "已修复 Apple 设备访问规则：" : "已安装 Apple 设备访问规则：") << rule << std::endl;
        return 0;
    case driver::ApplyOutcome::UdevFailed:
        std::cout << "已写入 Apple 设备访问规则：" << rule << "；udev 未能重新应用，请重新插拔手机。" << std::endl;
        return 0;
    case driver::ApplyOutcome::RuleFailed:
        std::cerr << "无法写入 Apple 设备访问规则（系统错误 " << result.code << "）：" << rule << std::endl;
        return 1;
    case driver::ApplyOutcome::ConsentRefused:
    case driver::ApplyOutcome::Cancelled:
        std::cerr << "管理员授权未获准，Apple 设备访问规则未改动。" << std::endl;
        return 1;
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    driver::DriverSettings settings = driver::settingsFromEnvironment();
    if (args.size() == 4 && args[0] == "--first-run-pipe" && args[2] == "prepare" && !args[1].empty() && !args[3].empty())
        return driver::runFirstRun(args[1], args[3], settings);
    if (args.size() == 3 && args[0] == "--apply-access-rule") {
        // Run through the elevation helper, which keeps no environment: the places come along.
        settings.rulesFolder = args[1];
        settings.udevadm = args[2];
        return driver::runElevatedApply(settings);
    }
    if (args.empty())
        return runOperator({}, settings);
    if (args.size() == 2 && args[0] == "--select-device")
        return runOperator(args[1], settings);
    return usage();
}
