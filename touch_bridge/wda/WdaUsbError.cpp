#include "wda/WdaUsbError.h"

namespace bridge::wda {
namespace {

struct FaultText {
    const char* code;
    const char* message;
};

FaultText faultText(WdaFault fault)
{
    switch (fault) {
    case WdaFault::IdentityMismatch: return {"device_identity_mismatch", "WDA USB 目标设备身份不匹配。"};
    case WdaFault::ConfigInvalid: return {"wda_config_invalid", "WDA 设备配置无效，请检查 tools/wda_devices.json。"};
    case WdaFault::CommandFailed: return {"wda_command_failed", "WDA 拒绝了控制命令，请重试控制。"};
    case WdaFault::ConfiguredRunnerMissing:
        return {"wda_not_installed", "该手机未安装配置指定的已签名 WDA；请先安装再重试控制。"};
    case WdaFault::RunnerMissing:
        return {"wda_not_installed", "该手机未安装已签名的 iOS 16 WDA。USB 投屏继续，安装后可重试控制。"};
    case WdaFault::RunnerAmbiguous:
        return {"wda_runner_ambiguous", "检测到多个 WDA，请在 tools/wda_devices.json 为该手机指定 runner Bundle ID。"};
    case WdaFault::DeveloperModeRequired:
        return {"developer_mode_required", "请在手机上开启开发者模式，重启并确认后重试 USB 控制。"};
    case WdaFault::DeveloperImageRequired:
        return {"wda_developer_image_required", "WDA 已安装，但缺少 iOS 16 Developer 镜像。请挂载匹配镜像后重试。"};
    case WdaFault::LaunchFailed: return {"wda_launch_failed", "WDA 启动失败；请检查签名、设备授权及 iOS 16 版本兼容性。"};
    case WdaFault::SessionFailed: return {"wda_session_failed", "WDA 未返回有效控制会话。"};
    case WdaFault::RunnerStopped: return {"wda_runner_stopped", "该手机的 WDA 测试进程已退出，请重试控制。"};
    case WdaFault::ConnectionFailed:
        return {"wda_connection_failed", "WDA USB 会话失败；请检查手机连接、WDA 服务及设备授权后重试。"};
    case WdaFault::MultitouchUnsupported: return {"wda_multitouch_unsupported", "当前 WDA 适配仅支持单指手势。"};
    case WdaFault::BadText: return {"bad_frame", "无效的 WDA 文本输入。"};
    case WdaFault::BadButton: return {"bad_frame", "不支持的 WDA 设备按键。"};
    case WdaFault::BadKind: return {"bad_frame", "不支持的 WDA 输入类型。"};
    case WdaFault::BadCoordinate: return {"bad_frame", "无效触控坐标。"};
    case WdaFault::GestureTooLong: return {"wda_gesture_too_long", "WDA 手势超过 10 秒，已丢弃。"};
    case WdaFault::ScreenSizeInvalid: return {"wda_screen_size_invalid", "WDA 返回的屏幕尺寸无效。"};
    }
    return {"wda_connection_failed", "WDA USB 会话失败；请检查手机连接、WDA 服务及设备授权后重试。"};
}

} // namespace

WdaUsbError::WdaUsbError(std::string code, const std::string& message, std::exception_ptr cause)
    : BridgeFailure("WdaUsbError", message, std::move(cause)), code_(std::move(code))
{
}

WdaUsbError wdaError(WdaFault fault, std::exception_ptr cause)
{
    const FaultText text = faultText(fault);
    return WdaUsbError(text.code, text.message, std::move(cause));
}

} // namespace bridge::wda
