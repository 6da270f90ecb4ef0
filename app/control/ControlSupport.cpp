#include "control/ControlSupport.h"

namespace control {

QString normalizedSerial(const QString& text)
{
    QString serial = text;
    serial.remove(QLatin1Char('-'));
    return serial.trimmed().toUpper();
}

bool projecting(const QVariantMap& record)
{
    return record.value(QStringLiteral("state")).toString() == QStringLiteral("仅投屏");
}

QString developerModePrompt(bool wireless)
{
    return QStringLiteral("投屏正常，但%1控制需要开发者模式。请在 iPhone 的“设置 → 隐私与安全性 → 开发者模式”中开启，按手机提示重启并确认，然后重新连接控制。")
        .arg(wireless ? QStringLiteral("无线") : QStringLiteral(" USB "));
}

QStringList setupProbeArguments(const QVariantMap& record, const QString& udid)
{
    return {QStringLiteral("--check-setup"), QStringLiteral("--usb"), QStringLiteral("--udid"), udid,
            projecting(record) ? QStringLiteral("--projection-active") : QStringLiteral("--request-trust")};
}

QString maskDevice(QString text, const QString& udid)
{
    if (!udid.isEmpty())
        text.replace(udid, QStringLiteral("<device>"), Qt::CaseInsensitive);
    return text;
}

} // namespace control
