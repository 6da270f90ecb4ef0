#include "control/SetupClassification.h"

#include "control/ControlSupport.h"

#include <QRegularExpression>

namespace control {

QString setupStatusText(const QString& setupState, const QString& setupCode, const QString& detail, bool projecting)
{
    if (setupState == QLatin1String("Completed"))
        return QStringLiteral("手机已信任且开发者模式可用，可以连接 USB 控制。");
    if (setupCode == QLatin1String("developer_mode_revealed"))
        return QStringLiteral("已请求 iPhone 显示开发者模式开关。请重新打开“设置 → 隐私与安全性”，开启开发者模式并按手机提示重启确认。");
    if (setupCode == QLatin1String("developer_mode_required"))
        return developerModePrompt(false);
    if (setupCode == QLatin1String("trust_confirmation_pending"))
        return QStringLiteral("等待信任确认已超时；请完成手机上的确认后点击重试，程序不会连续重发授权请求。");
    if (setupCode == QLatin1String("pair_record_rejected"))
        return QStringLiteral("电脑已有该手机的配对记录，但手机未接受当前会话。已停止自动重新配对，请保持解锁并检查 Apple USB 连接；无需反复输入密码。");
    if (setupCode == QLatin1String("trust_denied"))
        return QStringLiteral("iPhone 拒绝了信任请求。请在“设置 → 通用 → 传输或还原 iPhone → 还原 → 还原位置与隐私”重置后重新连接。");
    if (setupCode == QLatin1String("apple_device_locked"))
        return QStringLiteral("请先解锁 iPhone；程序会自动重新请求信任授权。");
    if (setupCode == QLatin1String("apple_device_not_trusted"))
        return QStringLiteral("Apple 服务仍未确认此电脑已受信任。请解锁 iPhone，检查手机是否显示信任提示；若一直没有提示，请重新连接手机。");
    if (setupCode == QLatin1String("apple_connection_lost") && projecting)
        return QStringLiteral("投屏期间 Apple 管理通道暂时不可用，正在尝试复用镜像 USB 通道建立控制。");
    const QString printed = detail.trimmed();
    return QStringLiteral("手机控制准备未完成：") + (printed.isEmpty() ? setupCode : printed);
}

bool isWirelessIdentity(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^(?:[A-Fa-f0-9]{40}|[A-Fa-f0-9]{8}-?[A-Fa-f0-9]{16})$"));
    return pattern.match(id).hasMatch();
}

} // namespace control
