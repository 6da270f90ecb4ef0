#include "device/EnvironmentReport.h"

#include "device/AppleUsbDeviceTree.h"
#include "device/Utf16Text.h"
#include "transport/Libusb0Runtime.h"
#include "transport/SocketClient.h"
#include "transport/UsbmuxEndpoint.h"

namespace transport {
namespace {

constexpr int UsbmuxProbeTimeoutMs = 250;

class SystemEnvironmentProbes final : public EnvironmentProbes {
public:
    AppleMobileDeviceSupport appleSupport() override { return probeAppleMobileDeviceSupport(); }
    bool usbmuxReachable(std::uint16_t port) override
    {
        return probeEndpoint(usbmuxEndpoint(port), UsbmuxProbeTimeoutMs);
    }
    std::int32_t appleUsbDeviceCount() override { return static_cast<std::int32_t>(listAppleUsbDevices().size()); }
    UsbRuntimeProbe usbRuntime() override { return probeUsbRuntime(); }
    bool libusb0RuntimePresent() override { return libusb0FileInSystemDirectory(); }
};

std::string readinessMessage(const EnvironmentReport& report, const std::string& version)
{
    std::string message;
    if (!report.appleSupportInstalled && !report.usbmux37015Reachable)
        message = "未检测到 usbmuxd。请安装 usbmuxd 软件包；有线采集还需要兼容的 USB 过滤驱动。";
    else if (!report.appleSupportRunning && !report.usbmux37015Reachable)
        message = "usbmuxd 已安装，但后台 USB 服务尚未运行。连接并解锁 iPhone 后应自动启动；若未启动请启动 usbmuxd 服务。";
    else if (report.usbmux27015Reachable)
        message = "Apple 配对通道可用；连接 iPhone 后将检测直接 QuickTime USB 后端。";
    else if (report.usbmux37015Reachable)
        message = "系统采集 usbmuxd 已就绪。";
    else
        message = "Apple USB 服务存在，但 usbmux 端口不可用。";

    if (!report.libusbAvailable)
        message += " libusb 用户态运行库不可用。";
    else
        message += " libusb " + version + " 已加载" + "，UsbDk 后端尚未探测（开始投屏时才会访问 USB 后端）。";
    if (report.libusb0RuntimePresent)
        message += " libusb0 运行库文件存在；设备枚举将在开始投屏时进行。";
    return message;
}

} // namespace

EnvironmentProbes& systemEnvironmentProbes()
{
    static SystemEnvironmentProbes probes;
    return probes;
}

EnvironmentReport probeEnvironment(EnvironmentProbes& probes)
{
    EnvironmentReport report;
    const AppleMobileDeviceSupport support = probes.appleSupport();
    report.appleSupportInstalled = support.installed ? 1 : 0;
    report.appleSupportRunning = support.running ? 1 : 0;
    report.usbmux27015Reachable = probes.usbmuxReachable(StandardUsbmuxPort) ? 1 : 0;
    report.usbmux37015Reachable = probes.usbmuxReachable(CaptureUsbmuxPort) ? 1 : 0;
    report.appleUsbDeviceCount = probes.appleUsbDeviceCount();
    const UsbRuntimeProbe runtime = probes.usbRuntime();
    report.libusbAvailable = runtime.libusbVersionKnown != 0 ? 1 : 0;
    const std::string version = report.libusbAvailable ? runtime.libusbVersion : std::string();
    report.libusbVersion = utf8ToWide(version);
    report.libusb0RuntimePresent = probes.libusb0RuntimePresent() ? 1 : 0;
    report.message = utf8ToWide(readinessMessage(report, version));
    return report;
}

EnvironmentReport probeEnvironment()
{
    return probeEnvironment(systemEnvironmentProbes());
}

} // namespace transport
