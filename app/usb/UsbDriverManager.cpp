#include "usb/UsbDriverManager.h"

#include "devices/CoreRuntimeNames.h"
#include "devices/UsbCoreWorker.h"
#include "usb/ProgramFolder.h"

#include "platform/process.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <exception>

namespace {

// Requests are spaced from the previous request, not from its answer.
constexpr qint64 RequestSpacingMs = 2500;

} // namespace

UsbDriverManager::UsbDriverManager(UsbCoreWorker* worker, QObject* parent, platform::Clock& clock,
                                   const QString& programFolder)
    : QObject(parent), worker_(worker), clock_(clock), programFolder_(usb::programFolderOr(programFolder))
{
    if (worker_)
        connect(worker_, &UsbCoreWorker::environmentCheckFinished, this, &UsbDriverManager::environmentChecked);
    refresh();
}

void UsbDriverManager::refresh()
{
    const qint64 now = usb::monotonicMilliseconds(clock_);
    if (!worker_ || checkInFlight_)
        return;
    if (lastRequestAtMs_ && now - *lastRequestAtMs_ < RequestSpacingMs)
        return;
    lastRequestAtMs_ = now;
    checkInFlight_ = true;
    update(QStringLiteral("正在后台检查 Apple USB 驱动环境…"), serviceReady_);
    worker_->requestEnvironmentCheck(++requestId_);
}

void UsbDriverManager::environmentChecked(quint64 requestId, const QVariantMap& record)
{
    if (requestId != requestId_)
        return;
    environmentKnown_ = true;
    checkInFlight_ = false;
    const int result = record.value(QStringLiteral("result"), 0).toInt();
    if (result != 0) {
        update(QStringLiteral("读取驱动环境失败，错误码 %1。%2").arg(QString::number(result), record.value(QStringLiteral("detail")).toString()),
               false);
        return;
    }
    // usbmuxd stands where Apple's mobile device support stands on other systems.
    if (!record.value(QStringLiteral("appleInstalled")).toBool()) {
        update(QStringLiteral("未安装 usbmuxd。请打开驱动管理程序安装。"), false);
        return;
    }
    if (!record.value(QStringLiteral("appleRunning")).toBool()) {
        update(QStringLiteral("usbmuxd 未运行。"), false);
        return;
    }
    if (!record.value(QStringLiteral("standardMux")).toBool() && !record.value(QStringLiteral("captureMux")).toBool()) {
        update(QStringLiteral("Apple USB 通信服务不可用。"), false);
        return;
    }
    update(QStringLiteral("Apple 设备服务可用；投屏过滤驱动需对所选设备单独检查。"), true);
}

void UsbDriverManager::update(const QString& status, bool serviceReady)
{
    if (status == status_ && serviceReady == serviceReady_)
        return;
    status_ = status;
    serviceReady_ = serviceReady;
    emit statusChanged();
}

bool UsbDriverManager::openManager()
{
    return openManagerFor(QString());
}

bool UsbDriverManager::openManagerFor(const QString& udid)
{
    const QString program = QDir(programFolder_).filePath(QString::fromLatin1(coreRuntime::driverManagerExecutable));
    if (!QFileInfo::exists(program)) {
        update(QStringLiteral("未找到 %1。").arg(QString::fromLatin1(coreRuntime::driverManagerExecutable)), serviceReady_);
        return false;
    }
    platform::process::LaunchOptions options;
    options.program = program.toStdString();
    if (!udid.isEmpty())
        options.arguments = {"--select-device", udid.toStdString()};
    options.workingDirectory = programFolder_.toStdString();
    // Handed to the operator: it outlives the GUI, and nothing of it is watched or read (nor does
    // it hold the GUI's own output open).
    options.output = platform::process::Stream::Null;
    options.error = platform::process::Stream::Null;
    try {
        platform::process::spawnDetached(options);
    } catch (const std::exception&) {
        update(QStringLiteral("无法启动驱动管理程序。"), serviceReady_);
        return false;
    }
    return true;
}
