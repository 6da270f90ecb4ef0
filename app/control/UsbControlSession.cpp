#include "control/UsbControlSession.h"

#include "control/ControlSupport.h"
#include "devices/DeviceModel.h"
#include "platform/environment.h"
#include "usb/ProgramFolder.h"
#include "usb/UsbProjectionPreflight.h"

#include <QDir>
#include <QFileInfo>

using control::normalizedSerial;

namespace {

constexpr qsizetype StderrTailBytes = 4096;

QList<QPair<QString, QString>> processEnvironment()
{
    QList<QPair<QString, QString>> variables;
    for (const auto& [name, value] : platform::env::snapshot())
        variables.append({QString::fromStdString(name), QString::fromStdString(value)});
    return variables;
}

} // namespace

UsbControlSession::UsbControlSession(DeviceModel* deviceModel, UsbProjectionPreflight* preflight, QObject* parent)
    : QObject(parent), deviceModel_(deviceModel), preflight_(preflight), environmentSource_(processEnvironment)
{
    for (QTimer* timer : {&readyWatchdog_, &probeTimer_, &stopKillTimer_, &moveFlushTimer_})
        timer->setSingleShot(true);
    moveFlushTimer_.setInterval(8);
    connect(&moveFlushTimer_, &QTimer::timeout, this, &UsbControlSession::flushMove);
    connect(&probe_, &ChildProcess::outputReceived, this, [this](const QByteArray& chunk) { probeOutput_.append(chunk); });
    connect(&probe_, &ChildProcess::errorReceived, this, [this](const QByteArray& chunk) { probeError_.append(chunk); });
    connect(&probe_, &ChildProcess::finished, this, [this](int exitCode, ChildProcess::ExitStatus) { probeFinished(exitCode); });
    connect(&probeTimer_, &QTimer::timeout, this, &UsbControlSession::probeTimerFired);
    connect(&bridge_, &ChildProcess::outputReceived, this, &UsbControlSession::readBridge);
    connect(&bridge_, &ChildProcess::errorReceived, this, &UsbControlSession::collectBridgeError);
    connect(&bridge_, &ChildProcess::finished, this, &UsbControlSession::bridgeFinished);
    connect(&readyWatchdog_, &QTimer::timeout, this, &UsbControlSession::readyWatchdogFired);
    connect(&stopKillTimer_, &QTimer::timeout, this, &UsbControlSession::stopKillFired);
}

UsbControlSession::~UsbControlSession()
{
    // The session's signals must not reach receivers while it is half destroyed.
    blockSignals(true);
    if (probe_.running()) {
        probe_.kill();
        probe_.waitForFinished(limits_.destroyProbeWaitMs);
    }
    if (bridge_.running()) {
        bridge_.closeInput();
        if (!bridge_.waitForFinished(limits_.destroyBridgeWaitMs)) {
            bridge_.kill();
            bridge_.waitForFinished(limits_.destroyKillWaitMs);
        }
    }
}

void UsbControlSession::setStatus(const QString& text)
{
    status_ = text;
    emit changed();
}

void UsbControlSession::advanceStartupStage(StartupStage stage)
{
    if (startupStage_ < stage) {
        startupStage_ = stage;
        emit changed();
    }
}

QString UsbControlSession::bridgePath() const
{
    return QDir(usb::programFolderOr(applicationFolder_)).absoluteFilePath(QStringLiteral("tools/UsbTouchBridge"));
}

QList<QPair<QString, QString>> UsbControlSession::bridgeEnvironment() const
{
    const QString appFolder = QDir::cleanPath(usb::programFolderOr(applicationFolder_));
    const QString bridgeFolder = QFileInfo(bridgePath()).absolutePath();
    const QString own = QStringLiteral("TAVRIN_CAPTURE_MUX_") + normalizedSerial(udid_);
    const QString capturePrefix = QStringLiteral("TAVRIN_CAPTURE_MUX_");
    QString previousPath;
    QList<QPair<QString, QString>> result;
    for (const auto& [name, value] : environmentSource_()) {
        if (name == QLatin1String("PATH")) {
            previousPath = value;
            continue;
        }
        if (name == QLatin1String("TAVRIN_USB_MUX_RESUME") || name == QLatin1String("USBMUXD_SOCKET_ADDRESS"))
            continue;
        if (name.startsWith(capturePrefix) && name != own)
            continue;
        if (name.startsWith(QLatin1String("TAVRIN_TEST_DISCONNECT")))
            continue;
        result.append({name, value});
    }
    // The folders go in front, joined by the system's separator; an empty element would mean the
    // working folder, so the previous value is appended only when there is one.
    QStringList path{appFolder, bridgeFolder, bridgeFolder + QStringLiteral("/_internal")};
    if (!previousPath.isEmpty())
        path.append(previousPath);
    result.append({QStringLiteral("PATH"), path.join(QLatin1Char(':'))});
    return result;
}

bool UsbControlSession::launch(ChildProcess& process, const QStringList& arguments, int* error)
{
    platform::process::LaunchOptions options;
    options.program = bridgePath().toStdString();
    for (const QString& argument : arguments)
        options.arguments.push_back(argument.toStdString());
    options.workingDirectory = QFileInfo(bridgePath()).absolutePath().toStdString();
    platform::env::Block environment;
    for (const auto& [name, value] : bridgeEnvironment())
        environment.emplace_back(name.toStdString(), value.toStdString());
    options.environment = std::move(environment);
    options.input = platform::process::Stream::Pipe;
    options.output = platform::process::Stream::Pipe;
    options.error = platform::process::Stream::Pipe;
    return process.start(std::move(options), error);
}

bool UsbControlSession::deviceProjecting() const
{
    return control::projecting(deviceModel_->deviceById(deviceId_));
}

void UsbControlSession::startBridge()
{
    const bool projectingNow = deviceProjecting();
    log(QStringLiteral("event=bridge_start projection_active=%1 setup_state=%2 setup_code=%3")
            .arg(projectingNow ? 1 : 0).arg(setupState_, setupCode_));
    failureText_.clear();
    if (!wireless() && !projectingNow && preflight_ != nullptr) {
        preflight_->check(deviceId_);
        if (!preflight_->readyFor(deviceId_)) {
            setStatus(preflight_->statusFor(deviceId_));
            return;
        }
    }
    moveFlushTimer_.stop();
    movePending_ = false;
    startupStage_ = CheckBinding;
    if (setupCode_ == QLatin1String("touch_surface_unavailable"))
        setupCode_.clear();
    stdoutLines_.clear();
    stderrTail_.clear();
    generation_ = 0;
    seq_ = 0;
    bridgeClock_.start();
    busy_ = true;
    ready_ = false;
    QStringList arguments{wireless() ? QStringLiteral("--wireless") : QStringLiteral("--usb"), QStringLiteral("--udid"), udid_,
                          QStringLiteral("--rate-hz"), QStringLiteral("120")};
    if (!wirelessPeer_.isEmpty())
        arguments << QStringLiteral("--airplay-peer") << wirelessPeer_;
    if (!launch(bridge_, arguments, nullptr)) {
        busy_ = false;
        readyWatchdog_.start(limits_.readyWatchdogMs);
        setStatus(QStringLiteral("无法启动 UsbTouchBridge。"));
        return;
    }
    log(QStringLiteral("event=bridge_process_started pid=%1").arg(bridge_.pid()));
    readyWatchdog_.start(limits_.readyWatchdogMs);
    setStatus(wireless() ? QStringLiteral("正在连接无线控制；请保持 iPhone 解锁…")
                         : QStringLiteral("正在建立 USB 控制服务；首次连接可能需要准备 DDI…"));
}

void UsbControlSession::stop()
{
    if (stopRequested_)
        return;
    log(QStringLiteral("event=control_stop_requested bridge_pid=%1 probe_pid=%2 ready=%3 busy=%4")
            .arg(bridge_.running() ? bridge_.pid() : 0)
            .arg(probe_.running() ? probe_.pid() : 0)
            .arg(ready_ ? 1 : 0)
            .arg(busy() ? 1 : 0));
    probeTimer_.stop();
    moveFlushTimer_.stop();
    movePending_ = false;
    connectAfterProbe_ = false;
    wirelessIdentityReported_ = false;
    if (probe_.running()) {
        probeCancelled_ = true;
        probe_.kill();
    }
    if (bridge_.running()) {
        stopRequested_ = true;
        busy_ = true;
        ready_ = false;
        readyWatchdog_.stop();
        bridge_.closeInput();
        stopKillTimer_.start(limits_.stopKillMs);
        setStatus(!failureText_.isEmpty() ? failureText_ : QStringLiteral("正在断开控制…"));
        return;
    }
    busy_ = false;
    ready_ = false;
    setStatus(wireless() ? QStringLiteral("无线控制已停止。") : QStringLiteral("USB 控制已停止。"));
}

void UsbControlSession::readyWatchdogFired()
{
    if (ready_ || !bridge_.running())
        return;
    failureText_ = QStringLiteral("等待控制服务超时；请检查手机授权和 DDI。");
    setStatus(failureText_);
    stop();
}

void UsbControlSession::stopKillFired()
{
    if (!bridge_.running())
        return;
    log(QStringLiteral("event=bridge_stop_timeout action=kill pid=%1").arg(bridge_.pid()));
    bridge_.kill();
}

void UsbControlSession::probeTimerFired()
{
    if (!probe_.running())
        return;
    probeTimedOut_ = true;
    probe_.kill();
}

void UsbControlSession::collectBridgeError(const QByteArray& chunk)
{
    stderrTail_.append(chunk);
    if (stderrTail_.size() > StderrTailBytes)
        stderrTail_.remove(0, stderrTail_.size() - StderrTailBytes);
}

bool UsbControlSession::identityMatches(const QString& id) const
{
    const QVariantList devices = deviceModel_->devices();
    IdentityAnswer& answer = identityAnswer_;
    if (answer.devices.holds(devices) && answer.id == id && answer.deviceId == deviceId_ && answer.udid == udid_
        && answer.wirelessUdid == wirelessUdid_)
        return answer.matches;
    const QVariantMap record = deviceModel_->deviceById(id);
    bool matches = false;
    if (wireless())
        matches = id == deviceId_ && record.value(QStringLiteral("source")).toString() == QLatin1String("AirPlay");
    else if (!udid_.isEmpty())
        matches = normalizedSerial(record.value(QStringLiteral("udid")).toString()) == normalizedSerial(udid_);
    answer.devices.take(devices);
    answer.id = id;
    answer.deviceId = deviceId_;
    answer.udid = udid_;
    answer.wirelessUdid = wirelessUdid_;
    answer.matches = matches;
    return matches;
}

bool UsbControlSession::readyFor(const QString& id) const
{
    return ready_ && id == deviceId_ && identityMatches(id);
}

bool UsbControlSession::configureWireless(const QString& udid, bool enableWifiSync)
{
    if (busy_ || probe_.running() || bridge_.running())
        return false;
    wirelessUdid_ = udid;
    wirelessIdentityReported_ = false;
    wirelessPeer_.clear();
    iosUnsupported_ = false;
    iosVersion_.clear();
    enableWifiSync_ = enableWifiSync;
    return true;
}

bool UsbControlSession::configureWirelessPeer(const QString& peer, const QString& udid)
{
    if (busy_ || probe_.running() || bridge_.running())
        return false;
    wirelessUdid_ = udid;
    wirelessIdentityReported_ = false;
    iosUnsupported_ = false;
    iosVersion_.clear();
    enableWifiSync_ = false;
    wirelessPeer_ = peer;
    if (!peer.isEmpty())
        return true;
    setupCode_ = QStringLiteral("wireless_identity_unresolved");
    setStatus(QStringLiteral("无法从当前投屏确认是哪台 iPhone。请只保留这台手机投屏后重试，或通过「手动配对」选择设备。"));
    return false;
}
