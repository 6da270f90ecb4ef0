#include "control/IosControlSupport.h"

int IosControlSupport::majorVersion(const QString& version)
{
    const QString trimmed = version.trimmed();
    bool ok = false;
    const int major = trimmed.section(QLatin1Char('.'), 0, 0).toInt(&ok, 10);
    return ok && major > 0 ? major : 0;
}

QString IosControlSupport::unsupportedMessage(const QString& version)
{
    if (majorVersion(version) < 1)
        return QStringLiteral("当前 iOS 版本小于 %1，iPhone 版本过低，不提供控制功能，仅可投屏。").arg(MinimumMajorVersion);
    return QStringLiteral("当前 iOS 版本为 %1，小于 %2；iPhone 版本过低，不提供控制功能，仅可投屏。")
        .arg(version, QString::number(MinimumMajorVersion));
}
