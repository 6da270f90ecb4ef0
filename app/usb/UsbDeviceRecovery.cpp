#include "usb/UsbDeviceRecovery.h"

#include "devices/CoreRuntimeNames.h"
#include "usb/ProgramFolder.h"

#include "platform/clock.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// How long the tool may take, on the boot-time clock the tool reads its deadline from.
constexpr qint64 toolDeadlineMs = 30000;

constexpr int cycleAccepted = 0;
constexpr int configurationRefused = 43;
constexpr int administratorNeeded = 44;
constexpr int consentCancelled = 47;

// The phone's whole USB device (not one of its interfaces) from Apple, with the serial we expect.
bool identityMatches(const QString& serial, const QString& physicalInstanceId)
{
    static const QRegularExpression instanceSerialForm(QStringLiteral("^[0-9A-F]{16,40}\\z"));
    const QString instanceSerial = physicalInstanceId.section(QLatin1Char('\\'), -1).toUpper();
    const QString expectedSerial = serial.toUpper().remove(QLatin1Char('-'));
    return physicalInstanceId.startsWith(QStringLiteral("USB\\VID_05AC&PID_"), Qt::CaseInsensitive)
        && instanceSerialForm.match(instanceSerial).hasMatch() && instanceSerial == expectedSerial
        && !physicalInstanceId.contains(QStringLiteral("&MI_"), Qt::CaseInsensitive);
}

} // namespace

UsbDeviceRecovery::UsbDeviceRecovery(QObject* parent, const QString& programFolder, std::chrono::milliseconds watchdog)
    : QObject(parent), programFolder_(programFolder), watchdogLimit_(watchdog)
{
    watchdog_.setSingleShot(true);
    connect(&watchdog_, &QTimer::timeout, this,
            [this] { report(QStringLiteral("Failed"), QStringLiteral("系统设备重新枚举超时。")); });
    connect(&process_, &ChildProcess::outputReceived, this, &UsbDeviceRecovery::toolOutput);
    connect(&process_, &ChildProcess::errorReceived, this, &UsbDeviceRecovery::toolOutput);
    connect(&process_, &ChildProcess::finished, this, &UsbDeviceRecovery::toolEnded);
}

bool UsbDeviceRecovery::restart(const QString& serial, const QString& physicalInstanceId)
{
    if (process_.running() || serial.isEmpty() || !identityMatches(serial, physicalInstanceId))
        return false;
    serial_ = serial;
    reported_ = false;
    emit usbTransitionStarted(serial);
    emit diagnostic(QStringLiteral("recovery_strategy=guarded_usb_port_cycle pnp_restart=false"));
    startPortRecovery(false);
    return true;
}

void UsbDeviceRecovery::startPortRecovery(bool elevated)
{
    const QString tool = QDir(usb::programFolderOr(programFolder_)).filePath(QString::fromLatin1(coreRuntime::configurationSwitchExecutable));
    if (!QFileInfo(tool).isFile()) {
        report(QStringLiteral("Failed"), QStringLiteral("缺少 USB 端口重连辅助程序。"));
        return;
    }
    method_ = elevated ? 1 : 0;
    platform::process::LaunchOptions options;
    options.program = tool.toStdString();
    options.arguments = {elevated ? "reconnect-driver-elevated" : "reconnect-driver", serial_.toStdString(), "3", "",
                         std::to_string(platform::bootTimeMilliseconds() + toolDeadlineMs)};
    options.input = platform::process::Stream::Null;
    options.output = platform::process::Stream::Pipe;
    options.error = platform::process::Stream::Pipe;
    if (!process_.start(options)) {
        report(QStringLiteral("Failed"), QStringLiteral("无法启动 USB 端口重连辅助程序。"));
        return;
    }
    watchdog_.start(watchdogLimit_);
}

void UsbDeviceRecovery::report(const QString& outcome, const QString& detail)
{
    if (reported_)
        return;
    reported_ = true;
    emit finished(serial_, outcome, detail);
}

void UsbDeviceRecovery::toolOutput(const QByteArray& chunk)
{
    const QString text = QString::fromLocal8Bit(chunk).trimmed();
    if (!text.isEmpty())
        emit diagnostic(text);
}

void UsbDeviceRecovery::toolEnded(int exitCode, ChildProcess::ExitStatus status)
{
    watchdog_.stop();
    if (reported_)
        return;
    const bool normal = status == ChildProcess::ExitStatus::Normal;
    emit diagnostic(
        QStringLiteral("recovery_exit method=%1 code=%2 normal=%3").arg(method_).arg(exitCode).arg(normal ? 1 : 0));
    if (exitCode == cycleAccepted && normal)
        report(QStringLiteral("Accepted"), QStringLiteral("设备正在重新枚举。"));
    else if (exitCode == administratorNeeded && normal && method_ == 0)
        startPortRecovery(true);
    else if (exitCode == configurationRefused)
        report(QStringLiteral("Failed"), QStringLiteral("手机当前 USB 配置未通过重连检查，未重置端口。"));
    else if (exitCode == consentCancelled)
        report(QStringLiteral("Failed"), QStringLiteral("管理员授权已取消，无法自动重连 USB 端口。"));
    else
        report(QStringLiteral("Failed"), QStringLiteral("USB 端口自动重连失败（代码 %1）。").arg(exitCode));
}
