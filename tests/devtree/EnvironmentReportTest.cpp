#include "device/EnvironmentReport.h"

#include "device/Utf16Text.h"
#include "platform/environment.h"
#include "sim/usbmux/SimulatedUsbmuxd.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace transport {
namespace {

struct ScriptedEnvironment final : EnvironmentProbes {
    AppleMobileDeviceSupport support;
    bool port27015 = false;
    bool port37015 = false;
    std::int32_t devices = 0;
    bool libusb = true;
    bool libusb0 = false;
    std::vector<std::uint16_t> portsAsked;

    AppleMobileDeviceSupport appleSupport() override { return support; }
    bool usbmuxReachable(std::uint16_t port) override
    {
        portsAsked.push_back(port);
        return port == 27015 ? port27015 : port == 37015 && port37015;
    }
    std::int32_t appleUsbDeviceCount() override { return devices; }
    UsbRuntimeProbe usbRuntime() override
    {
        UsbRuntimeProbe probe;
        probe.libusbVersionKnown = libusb ? 1 : 0;
        probe.libusbVersion = libusb ? "1.0.26.11724" : "";
        return probe;
    }
    bool libusb0RuntimePresent() override { return libusb0; }
};

constexpr char NotInstalled[] =
    "未检测到 usbmuxd。请安装 usbmuxd 软件包；有线采集还需要兼容的 USB 过滤驱动。";
constexpr char NotRunning[] =
    "usbmuxd 已安装，但后台 USB 服务尚未运行。连接并解锁 iPhone 后应自动启动；若未启动请启动 usbmuxd 服务。";
constexpr char Pairing[] = "Apple 配对通道可用；连接 iPhone 后将检测直接 QuickTime USB 后端。";
constexpr char CaptureReady[] = "系统采集 usbmuxd 已就绪。";
constexpr char NoPorts[] = "Apple USB 服务存在，但 usbmux 端口不可用。";
constexpr char Libusb[] = " libusb 1.0.26.11724 已加载，UsbDk 后端尚未探测（开始投屏时才会访问 USB 后端）。";
constexpr char NoLibusb[] = " libusb 用户态运行库不可用。";
constexpr char Libusb0[] = " libusb0 运行库文件存在；设备枚举将在开始投屏时进行。";

TEST(EnvironmentReportTest, EverySentenceFromAScriptedEnvironment)
{
    struct Case {
        const char* name;
        AppleMobileDeviceSupport support;
        bool port27015;
        bool port37015;
        bool libusb;
        bool libusb0;
        std::string message;
    };
    const Case cases[] = {
        {"nothing at all", {false, false}, false, false, true, false, std::string(NotInstalled) + Libusb},
        {"nothing, libusb0 file there", {false, false}, false, false, true, true,
         std::string(NotInstalled) + Libusb + Libusb0},
        {"no libusb-1.0", {false, false}, false, false, false, false, std::string(NotInstalled) + NoLibusb},
        {"installed, not running", {true, false}, false, false, true, false, std::string(NotRunning) + Libusb},
        {"not installed but 37015 answers", {false, false}, false, true, true, false, std::string(CaptureReady) + Libusb},
        {"not installed, both answer", {false, false}, true, true, true, false, std::string(Pairing) + Libusb},
        {"running, 27015 answers", {true, true}, true, false, true, false, std::string(Pairing) + Libusb},
        {"running, no port answers", {true, true}, false, false, false, true, std::string(NoPorts) + NoLibusb + Libusb0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedEnvironment environment;
        environment.support = c.support;
        environment.port27015 = c.port27015;
        environment.port37015 = c.port37015;
        environment.libusb = c.libusb;
        environment.libusb0 = c.libusb0;
        environment.devices = 2;
        const EnvironmentReport report = probeEnvironment(environment);
        EXPECT_EQ(report.message, utf8ToWide(c.message));
        EXPECT_EQ(report.appleSupportInstalled, c.support.installed ? 1 : 0);
        EXPECT_EQ(report.appleSupportRunning, c.support.running ? 1 : 0);
        EXPECT_EQ(report.usbmux27015Reachable, c.port27015 ? 1 : 0);
        EXPECT_EQ(report.usbmux37015Reachable, c.port37015 ? 1 : 0);
        EXPECT_EQ(report.appleUsbDeviceCount, 2);
        EXPECT_EQ(report.libusbAvailable, c.libusb ? 1 : 0);
        EXPECT_EQ(report.libusbVersion, c.libusb ? u"1.0.26.11724" : u"");
        EXPECT_EQ(report.libusb0RuntimePresent, c.libusb0 ? 1 : 0);
        EXPECT_EQ(report.usbdkProbed + report.usbdkAvailable + report.libusbContextReady, 0);
        EXPECT_EQ(report.libusbAppleDeviceCount, 0);
        EXPECT_EQ(environment.portsAsked, (std::vector<std::uint16_t>{27015, 37015}));
    }
}

// The machine's own answers: Debian's libusb runtimes are installed, and usbmuxd answers where
// USBMUXD_SOCKET_ADDRESS points.
TEST(EnvironmentReportTest, MachineReportWithAnsweringUsbmuxd)
{
    tavrin::test::TempDir dir;
    tavrin::sim::SimulatedUsbmuxd usbmuxd(platform::socket::Endpoint::unixPath((dir / "usbmuxd").string()));
    const auto previous = platform::env::get("USBMUXD_SOCKET_ADDRESS");
    platform::env::set("USBMUXD_SOCKET_ADDRESS", usbmuxd.socketAddress());
    const EnvironmentReport report = probeEnvironment();
    if (previous)
        platform::env::set("USBMUXD_SOCKET_ADDRESS", *previous);
    else
        platform::env::unset("USBMUXD_SOCKET_ADDRESS");

    EXPECT_EQ(report.usbmux27015Reachable, 1);
    EXPECT_EQ(report.libusbAvailable, 1);
    EXPECT_TRUE(report.libusbVersion.starts_with(u"1.0.")) << "the real libusb-1.0 version";
    EXPECT_EQ(report.libusb0RuntimePresent, 1);
    EXPECT_EQ(report.appleUsbDeviceCount, 0) << "no USB bus on this machine";
    const std::u16string tail = utf8ToWide(Libusb0);
    EXPECT_TRUE(report.message.ends_with(tail));
}

} // namespace
} // namespace transport
