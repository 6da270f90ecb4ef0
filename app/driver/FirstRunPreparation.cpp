#include "FirstRunPreparation.h"

#include "AccessRule.h"

#include "platform/device_tree.h"
#include "platform/instance_lock.h"
#include "platform/named_pipe.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/service_control.h"
#include "usb/InstallerPipeMessage.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <memory>

namespace driver {
namespace {

namespace process = platform::process;
using namespace std::chrono_literals;

// Waits for the child while looking for a cancel request; a cancelled child is ended at once
// (the rule is already in place or not yet written: either way nothing is left half done).
bool waitUnlessCancelled(process::Process& child, const std::function<bool()>& cancelled, process::WaitResult& result)
{
    for (;;) {
        result = child.wait(50ms);
        if (result.outcome != process::WaitResult::Outcome::TimedOut)
            return true;
        if (cancelled()) {
            child.kill();
            child.wait(2000ms);
            return false;
        }
    }
}

ApplyOutcome runUdev(const DriverSettings& settings, const std::function<bool()>& cancelled)
{
    for (const auto& arguments : udevApplyCommands()) {
        process::LaunchOptions options;
        options.program = settings.udevadm;
        options.arguments = arguments;
        std::unique_ptr<process::Process> child;
        try {
            child = process::spawn(options);
        } catch (const std::system_error&) {
            return ApplyOutcome::UdevFailed;
        }
        process::WaitResult result;
        if (!waitUnlessCancelled(*child, cancelled, result))
            return ApplyOutcome::Cancelled;
        if (result.outcome != process::WaitResult::Outcome::Exited || result.code != 0)
            return ApplyOutcome::UdevFailed;
    }
    return ApplyOutcome::Applied;
}

std::string expectedSerial(std::string_view serial)
{
    std::string normalized;
    for (const char c : serial)
        if (c != '-')
            normalized += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return normalized;
}

bool phoneOnBus(std::string_view serial)
{
    const std::string wanted = expectedSerial(serial);
    const auto nodes = platform::devtree::DeviceTree().presentNodes();
    if (!nodes || wanted.empty())
        return false;
    return std::any_of(nodes->begin(), nodes->end(), [&](const platform::devtree::DeviceNode& node) {
        std::string id = node.instanceId;
        std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::toupper(c); });
        return !node.isInterface && id.rfind("USB\\VID_05AC&PID_", 0) == 0 && id.substr(id.rfind('\\') + 1) == wanted;
    });
}

// The workbench's end of the run: stage lines out, the one-byte cancel request in.
class Report {
public:
    explicit Report(platform::pipe::PipeConnection& pipe) : pipe_(pipe) {}

    void stage(const std::string& stage, const std::string& detail)
    {
        const std::string line = usb::encodeInstallerMessage({stage, detail});
        pipe_.write(line.data(), line.size());
    }

    bool cancelled()
    {
        while (!cancelled_ && pipe_.bytesWaiting() > 0) {
            char byte = 0;
            if (pipe_.read(&byte, 1) != 1)
                break;
            cancelled_ = byte == usb::installerCancelRequest;
        }
        return cancelled_;
    }

private:
    platform::pipe::PipeConnection& pipe_;
    bool cancelled_ = false;
};

} // namespace

ApplyResult applyAccessRule(const DriverSettings& settings, const std::function<bool()>& cancelled)
{
    if (process::isElevated()) {
        if (const int error = writeAccessRule(settings.rulesFolder); error != 0)
            return {ApplyOutcome::RuleFailed, error};
        return {runUdev(settings, cancelled), 0};
    }
    process::LaunchOptions options;
    options.program = platform::paths::executablePath();
    options.arguments = {"--apply-access-rule", settings.rulesFolder.string(), settings.udevadm.string()};
    options.error = process::Stream::Pipe;
    std::unique_ptr<process::Process> helper;
    try {
        helper = process::spawnElevated(options);
    } catch (const std::system_error& failure) {
        return {ApplyOutcome::ConsentRefused, failure.code().value()};
    }
    process::WaitResult result;
    if (!waitUnlessCancelled(*helper, cancelled, result))
        return {ApplyOutcome::Cancelled, 0};
    using Outcome = process::WaitResult::Outcome;
    if (result.outcome == Outcome::ElevationDismissed || result.outcome == Outcome::ElevationRefused)
        return {ApplyOutcome::ConsentRefused, 0};
    if (result.outcome == Outcome::Exited && result.code == 0)
        return {ApplyOutcome::Applied, 0};
    if (result.outcome == Outcome::Exited && result.code == elevatedUdevFailed)
        return {ApplyOutcome::UdevFailed, 0};
    char text[32] = {};
    const long got = helper->readError(text, sizeof text - 1);
    return {ApplyOutcome::RuleFailed, got > 0 ? std::atoi(text) : EACCES};
}

int runElevatedApply(const DriverSettings& settings)
{
    if (const int error = writeAccessRule(settings.rulesFolder); error != 0) {
        std::cerr << error << std::endl;
        return elevatedRuleFailed;
    }
    return runUdev(settings, [] { return false; }) == ApplyOutcome::Applied ? 0 : elevatedUdevFailed;
}

int runFirstRun(std::string_view nonce, std::string_view serial, const DriverSettings& settings)
{
    platform::pipe::PipeConnection pipe;
    if (const int error = platform::pipe::connect("\\\\.\\pipe\\Tavrin.setup." + std::string(nonce), pipe); error != 0) {
        std::cerr << "Tavrin.Driver: cannot reach the workbench's pipe (error " << error << ")" << std::endl;
        return 2;
    }
    Report report(pipe);
    platform::runtime::InstanceLock lock;
    std::error_code lockError;
    if (!lock.tryAcquire("Local\\Tavrin.Driver.lock", lockError)) {
        report.stage("Busy", lockError ? "无法取得驱动安装锁。" : "另一个驱动安装正在进行，请稍后再试。");
        return 0;
    }
    report.stage("Checking", "正在检查手机和 usbmuxd…");
    if (report.cancelled()) {
        report.stage("Cancelled", "驱动准备已取消。");
        return 0;
    }
    if (!phoneOnBus(serial)) {
        report.stage("Disconnected", "USB 总线上没有这台手机，请重新连接后再试。");
        return 0;
    }
    if (!platform::service::isServiceInstalled("usbmuxd", {settings.systemRoot})) {
        report.stage("StoreAction", "未安装 usbmuxd。请先安装 usbmuxd 软件包。");
        return 0;
    }
    report.stage("InstallingDriver", "正在写入 Apple 设备访问规则并让 udev 重新应用…");
    const ApplyResult applied = applyAccessRule(settings, [&] { return report.cancelled(); });
    switch (applied.outcome) {
    case ApplyOutcome::Applied:
        report.stage("Result", "Apple 设备访问规则已安装，udev 已重新应用。");
        break;
    case ApplyOutcome::UdevFailed:
        report.stage("Replug", "Apple 设备访问规则已安装，但 udev 未能重新应用。请重新插拔手机。");
        break;
    case ApplyOutcome::RuleFailed:
        report.stage("DriverFailed", "无法写入 Apple 设备访问规则（系统错误 " + std::to_string(applied.code) + "）。");
        break;
    case ApplyOutcome::ConsentRefused:
        report.stage("DriverFailed", "管理员授权未获准，无法写入 Apple 设备访问规则。");
        break;
    case ApplyOutcome::Cancelled:
        report.stage("Cancelled", "驱动准备已取消。");
        break;
    }
    return 0;
}

} // namespace driver
