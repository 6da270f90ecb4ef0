#include "usb/UsbDriverInventory.h"

#include "platform/service_control.h"

#include <QString>
#include <QVariantMap>

namespace drivers = platform::drivers;

namespace {

QString statusFor(bool installed, bool running)
{
    if (!installed)
        return QStringLiteral("未安装");
    return running ? QStringLiteral("运行中") : QStringLiteral("已安装");
}

QVariantMap entry(const QString& name, const QString& category, bool installed, bool running, const QString& detail,
                  const QString& source)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("category"), category},
            {QStringLiteral("installed"), installed},
            {QStringLiteral("running"), running},
            {QStringLiteral("status"), statusFor(installed, running)},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("source"), source}};
}

QString latin(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QVariantMap appleDeviceRules(const drivers::SystemRoots& roots)
{
    const bool installed = drivers::udevRuleInstalled(drivers::usbmuxdRulesFile, roots);
    const QString file = latin(drivers::usbmuxdRulesFile);
    return entry(QStringLiteral("Apple USB 设备驱动"), QStringLiteral("设备驱动"), installed, false,
                 installed ? QStringLiteral("Apple USB 设备规则 %1 已在系统 udev 规则目录中").arg(file)
                           : QStringLiteral("未在系统 udev 规则目录中找到 %1").arg(file),
                 QStringLiteral("usbmuxd 软件包 / udev 规则目录"));
}

QVariantMap muxService(const drivers::SystemRoots& roots)
{
    const bool installed = platform::service::isServiceInstalled("usbmuxd", {roots.root});
    return entry(QStringLiteral("usbmuxd"), QStringLiteral("设备服务"), installed, drivers::usbmuxdAnswers(roots),
                 installed ? QStringLiteral("提供 iPhone USB 通信服务") : QStringLiteral("需要 usbmuxd 软件包"),
                 QStringLiteral("usbmuxd 软件包"));
}

// The screen-capture road through libusb-0.1: the access rule that opens Apple devices to the
// operator, the device nodes libusb opens and the runtime the core binds.
QVariantMap captureAccess(const drivers::SystemRoots& roots)
{
    const bool installed = drivers::udevRuleInstalled(drivers::appleDeviceAccessRuleFile, roots);
    const bool filesComplete = drivers::usbDeviceNodesPresent(roots) &&
                               drivers::systemLibraryPresent(drivers::libusb0RuntimeFile, roots);
    const bool running = filesComplete && drivers::udevRunning(roots);
    QString detail;
    if (!installed)
        detail = QStringLiteral("未安装 Apple 设备访问规则 %1").arg(latin(drivers::appleDeviceAccessRuleFile));
    else if (!filesComplete)
        detail = QStringLiteral("访问规则已安装，但系统文件不完整");
    else
        detail = QStringLiteral("Apple 设备访问规则、USB 设备节点和 libusb-0.1 运行库齐全");
    QVariantMap row = entry(QStringLiteral("libusb-0.1"), QStringLiteral("投屏过滤驱动"), installed, running, detail,
                            QStringLiteral("驱动管理器内置安装文件"));
    if (installed && !filesComplete)
        row.insert(QStringLiteral("status"), QStringLiteral("文件缺失"));
    return row;
}

// Filter drivers that the system needs only elsewhere: Linux drives Apple phones without them.
// A row that could never be installed would keep the driver panel asking for a repair nobody
// can make, so they read as present.
QVariantMap notNeededHere(const QString& name)
{
    return entry(name, QStringLiteral("Apple 扩展驱动"), true, true,
                 QStringLiteral("Linux 无需此驱动：内核直接支持 Apple USB 设备"), QStringLiteral("Linux 内核"));
}

QVariantMap appleEthernet(const drivers::SystemRoots& roots)
{
    return entry(latin(drivers::appleEthernetModule), QStringLiteral("Apple 扩展驱动"),
                 drivers::kernelModuleShipped(drivers::appleEthernetModule, roots),
                 drivers::kernelModuleLoaded(drivers::appleEthernetModule, roots),
                 QStringLiteral("Apple Mobile Device Ethernet"), QStringLiteral("Linux 内核模块"));
}

} // namespace

UsbDriverInventory::UsbDriverInventory(QObject* parent, platform::drivers::SystemRoots roots)
    : QObject(parent), roots_(std::move(roots))
{
    refresh();
}

void UsbDriverInventory::refresh()
{
    QVariantList rows{appleDeviceRules(roots_), muxService(roots_), captureAccess(roots_),
                      notNeededHere(QStringLiteral("AppleKmdfFilter")), notNeededHere(QStringLiteral("AppleLowerFilter")),
                      appleEthernet(roots_)};
    qint32 installed = 0;
    for (const QVariant& row : rows)
        if (row.toMap().value(QStringLiteral("installed")).toBool())
            ++installed;
    installedCount_ = installed;
    entries_ = rows;
    emit entriesChanged();
}
