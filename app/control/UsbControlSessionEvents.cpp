// The bridge's event lines and its exit.
#include "control/UsbControlSession.h"

#include "control/ControlSupport.h"
#include "control/IosControlSupport.h"
#include "devices/DeviceModel.h"
#include "usb/UsbProjectionPreflight.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

using control::maskDevice;
using control::normalizedSerial;

namespace {

constexpr int LogTextLimit = 600;

QString text(const QJsonObject& event, const char* name)
{
    const QJsonValue value = event.value(QLatin1String(name));
    return value.isString() ? value.toString() : QString();
}

// A JSON number with an integral value; otherwise the fallback.
qint64 wholeNumber(const QJsonObject& event, const char* name, qint64 fallback)
{
    const QJsonValue value = event.value(QLatin1String(name));
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9.007199254740992e15)
        return fallback;
    return static_cast<qint64>(number);
}

bool flag(const QJsonObject& event, const char* name)
{
    const QJsonValue value = event.value(QLatin1String(name));
    return value.isBool() && value.toBool();
}

QString valueText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return {};
}

QString simplifiedCut(const QString& textIn)
{
    return textIn.simplified().left(LogTextLimit);
}

} // namespace

void UsbControlSession::readBridge(const QByteArray& chunk)
{
    stdoutLines_.append(chunk);
    // A "ready" that arrives while the session stops ends the pass with the line dropped; the
    // lines behind it wait for the next read.
    while (const std::optional<QByteArray> line = stdoutLines_.next()) {
        if (!handleLine(*line))
            return;
    }
    if (stdoutLines_.overflowed() && !stopRequested_) {
        failureText_ = QStringLiteral("USB 控制输出异常。");
        setStatus(failureText_);
        stop();
    }
}

bool UsbControlSession::handleLine(const QByteArray& line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    const QJsonObject event = document.isObject() ? document.object() : QJsonObject();
    const QString name = text(event, "event");
    if (name == QLatin1String("ready"))
        return handleReady(event);
    if (name == QLatin1String("status"))
        handleStatus(event);
    else if (name == QLatin1String("warning"))
        handleWarning(event);
    else if (name == QLatin1String("diagnostic"))
        handleDiagnostic(event);
    else if (name == QLatin1String("clipboard_result"))
        handleClipboardResult(event);
    else if (name == QLatin1String("error") || name == QLatin1String("user_action_required"))
        handleFailure(name, event);
    return true;
}

bool UsbControlSession::handleReady(const QJsonObject& event)
{
    if (stopRequested_)
        return false;
    const qint64 readyGeneration = wholeNumber(event, "generation", 0);
    const bool accepted = wholeNumber(event, "protocol", 0) == 2 && readyGeneration >= 1
                          && text(event, "transport") == (wireless() ? QLatin1String("wireless") : QLatin1String("usb"))
                          && flag(event, "gateOpen") && normalizedSerial(text(event, "udid")) == normalizedSerial(udid_);
    if (!accepted) {
        failureText_ = QStringLiteral("控制身份或协议验证失败。");
        stop();
        return false;
    }
    generation_ = readyGeneration;
    const QJsonArray capabilities = event.value(QLatin1String("capabilities")).toArray();
    textSupported_ = capabilities.contains(QStringLiteral("tavrin.clipboard.rpc.v1"));
    keyboardSupported_ = capabilities.contains(QStringLiteral("tavrin.usb_keyboard.v1"));
    busy_ = false;
    ready_ = true;
    readyWatchdog_.stop();
    startupStage_ = Ready;
    developerModeState_ = QStringLiteral("enabled");
    if (!wirelessPeer_.isEmpty() && !wirelessIdentityReported_) {
        wirelessIdentityReported_ = true;
        emit wirelessIdentityVerified(deviceId_, wirelessUdid_, wirelessPeer_);
    }
    if (!wireless() && !deviceProjecting() && preflight_ != nullptr)
        preflight_->check(deviceId_);
    setStatus(wireless() ? QStringLiteral("无线控制已连接，可以在投屏画面上触控。")
                         : QStringLiteral("USB 控制已连接，可以在投屏画面上触控。"));
    return true;
}

void UsbControlSession::handleStatus(const QJsonObject& event)
{
    const QString code = text(event, "code");
    if (code == QLatin1String("mounting_developer_image") || code == QLatin1String("remounting_developer_image"))
        advanceStartupStage(PrepareSupportFiles);
    else if (code == QLatin1String("initializing_touch") || code == QLatin1String("waiting_for_hid_service"))
        advanceStartupStage(InitializeService);
    else if (code == QLatin1String("hid_service_selected"))
        advanceStartupStage(StartInput);
    if (!code.isEmpty())
        log(QStringLiteral("event=bridge_status code=%1").arg(code));
    const QString message = text(event, "message");
    if (!message.isEmpty() && !ready_ && !stopRequested_)
        setStatus(message);
    if (code == QLatin1String("recovery_triggered")) {
        moveFlushTimer_.stop();
        movePending_ = false;
        busy_ = true;
        ready_ = false;
        emit changed();
    }
}

void UsbControlSession::handleWarning(const QJsonObject& event)
{
    const QString code = text(event, "code");
    QString line = QStringLiteral("event=bridge_warning code=%1 error_type=%2").arg(code, text(event, "error_type"));
    if (code == QLatin1String("hid_source_rejected") || code == QLatin1String("hid_service_inventory")
        || code == QLatin1String("direct_hid_fallback")) {
        const QString message = simplifiedCut(maskDevice(text(event, "message"), udid_));
        if (!message.isEmpty())
            line += QStringLiteral(" message=") + message;
    }
    log(line);
}

void UsbControlSession::handleDiagnostic(const QJsonObject& event)
{
    const QString step = text(event, "step");
    if (step == QLatin1String("device_context"))
        advanceStartupStage(CheckPermissions);
    else if (step == QLatin1String("developer_mode_query_complete") && flag(event, "mode_enabled"))
        advanceStartupStage(PrepareSupportFiles);
    else if (step == QLatin1String("coredevice_service_start"))
        advanceStartupStage(Connect);

    const QString version = valueText(event.value(QLatin1String("ios_version"))).trimmed();
    const int major = IosControlSupport::majorVersion(version);
    if (major > 0) {
        const bool wasUnsupported = iosUnsupported_;
        iosVersion_ = version;
        iosUnsupported_ = major < IosControlSupport::MinimumMajorVersion;
        if (iosUnsupported_ && !wasUnsupported) {
            log(QStringLiteral("event=ios_version_gate unsupported=true version=%1 minimum_major=%2 action=skip_control")
                    .arg(iosVersion_).arg(IosControlSupport::MinimumMajorVersion));
            setupCode_ = QStringLiteral("ios_version_unsupported");
            failureText_ = IosControlSupport::unsupportedMessage(iosVersion_);
            setStatus(failureText_);
            stop();
        }
    }

    const auto count = [&](const char* name) { return QString::number(wholeNumber(event, name, -1)); };
    const QJsonValue modeEnabled = event.value(QLatin1String("mode_enabled"));
    QString line = QStringLiteral("event=bridge_trace step=%1 phase=%2 backend=%3 device_count=%4 matching_count=%5 "
                                  "activated_count=%6 attempt=%7 error_type=%8 cause_type=%9 mode_enabled=%10")
                       .arg(step, text(event, "phase"), text(event, "backend"), count("device_count"),
                            count("matching_count"), count("activated_count"), count("attempt"),
                            text(event, "error_type"), text(event, "cause_type"))
                       .arg(modeEnabled.isUndefined() ? QStringLiteral("unknown")
                                                      : (modeEnabled.isBool() && modeEnabled.toBool() ? QStringLiteral("true")
                                                                                                      : QStringLiteral("false")));
    for (const char* name : {"client_type", "paired", "session_active", "provision_ok", "code", "generation", "elapsed_ms",
                             "capture_mux_preserved", "reason"}) {
        if (event.contains(QLatin1String(name)))
            line += QStringLiteral(" %1=%2").arg(QLatin1String(name), valueText(event.value(QLatin1String(name))));
    }
    for (const char* name : {"ios_version", "product_type", "service", "route", "backend_policy", "detail", "exception",
                             "timeout_ms", "bridge_mono_ms"}) {
        if (!event.contains(QLatin1String(name)))
            continue;
        QString value = maskDevice(valueText(event.value(QLatin1String(name))).left(LogTextLimit), udid_);
        value.replace(QLatin1Char('\n'), QLatin1Char(' '));
        line += QStringLiteral(" %1=%2").arg(QLatin1String(name), value);
    }
    log(line);
}

void UsbControlSession::handleClipboardResult(const QJsonObject& event)
{
    const QString id = text(event, "requestId");
    if (pendingTextIds_.remove(id))
        emit textResult(id, flag(event, "success"), text(event, "code"));
}

void UsbControlSession::handleFailure(const QString& eventName, const QJsonObject& event)
{
    const QString rawCode = text(event, "code");
    const bool projectingNow = deviceProjecting();
    log(QStringLiteral("event=bridge_failure_detail code=%1 message=%2 cause=%3")
            .arg(rawCode, maskDevice(text(event, "message").left(LogTextLimit), udid_), text(event, "cause_detail").left(LogTextLimit)));
    log(QStringLiteral("event=bridge_failure event_type=%1 code=%2 projection_active=%3 error_type=%4 cause_type=%5")
            .arg(eventName, rawCode, QString::number(projectingNow ? 1 : 0), text(event, "error_type"), text(event, "cause_type")));
    ready_ = false;
    QString code = rawCode == QLatin1String("developer_mode_revealed") ? QStringLiteral("developer_mode_required") : rawCode;
    const int major = IosControlSupport::majorVersion(iosVersion_);
    if (iosUnsupported_ || (major >= 1 && major < IosControlSupport::MinimumMajorVersion)) {
        code = QStringLiteral("ios_version_unsupported");
        iosUnsupported_ = true;
    }
    const bool trusted = normalizedSerial(trustedUdid_) == normalizedSerial(udid_);
    if (code == QLatin1String("apple_device_not_trusted") && trusted && projectingNow) {
        log(QStringLiteral("event=bridge_reclassified original_code=apple_device_not_trusted code=apple_connection_lost reason=pairing_not_reused"));
        code = QStringLiteral("apple_connection_lost");
    }
    if (!code.isEmpty()) {
        setupCode_ = code;
        setupObservedDuringProjection_ = projectingNow;
    }
    if (code == QLatin1String("developer_mode_required")) {
        developerModeState_ = QStringLiteral("disabled");
        setupState_ = QStringLiteral("Incomplete");
    } else if (code == QLatin1String("touch_surface_unavailable")) {
        startupStage_ = InitializeService;
    }
    QString failure;
    if (code == QLatin1String("ios_version_unsupported"))
        failure = IosControlSupport::unsupportedMessage(iosVersion_);
    else if (code == QLatin1String("touch_surface_unavailable"))
        failure = QStringLiteral("已建立 CoreDevice 会话，但开发者镜像未提供可用的 mainTouchscreen（257）触控面。请重启 iPhone，解锁后重试反向控制。");
    else if (code == QLatin1String("developer_mode_required"))
        failure = control::developerModePrompt(wireless());
    else if (code == QLatin1String("apple_connection_lost") && wireless())
        failure = QStringLiteral("无线控制连接已中断，请保持 iPhone 解锁并重试。");
    else if (code == QLatin1String("apple_connection_lost") && trusted)
        failure = QStringLiteral("手机信任和开发者模式此前已验证，但投屏控制通道未完成配对。请停止投屏、重新插拔 USB 后重试；无需等待新的信任弹窗。");
    else if (code == QLatin1String("apple_connection_lost"))
        failure = QStringLiteral("Apple USB 管理通道在投屏期间断开，尚未确认手机信任或开发者模式状态。");
    else
        failure = text(event, "message");
    failureText_ = failure;
    setStatus(failure);
    if (!stopRequested_ && generation_ > 0 && wireless() && code == QLatin1String("apple_connection_lost"))
        emit wirelessTransportLost(deviceId_);
    stop();
}

void UsbControlSession::bridgeFinished(int exitCode, ChildProcess::ExitStatus exitStatus)
{
    const QString tail = QString::fromUtf8(stderrTail_);
    QString logTail = maskDevice(tail.right(2000), udid_);
    logTail.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    log(QStringLiteral("event=bridge_process_finished exit=%1 crash=%2 elapsed_ms=%3 stop_requested=%4 stderr_tail=%5")
            .arg(exitCode)
            .arg(exitStatus == ChildProcess::ExitStatus::Crashed ? 1 : 0)
            .arg(bridgeClock_.isValid() ? bridgeClock_.elapsed() : -1)
            .arg(stopRequested_ ? 1 : 0)
            .arg(logTail));
    moveFlushTimer_.stop();
    movePending_ = false;
    const QSet<QString> unanswered = std::exchange(pendingTextIds_, {});
    for (const QString& id : unanswered)
        emit textResult(id, false, QStringLiteral("CONTROL_DISCONNECTED"));
    readyWatchdog_.stop();
    stopKillTimer_.stop();
    busy_ = false;
    ready_ = false;
    textSupported_ = false;
    keyboardSupported_ = false;
    generation_ = 0;
    const QString failure = std::exchange(failureText_, {});
    const bool stopped = std::exchange(stopRequested_, false);
    if (stopped && failure.isEmpty())
        startupStage_ = Idle;
    if (!wireless() && !deviceId_.isEmpty() && !deviceProjecting() && preflight_ != nullptr)
        preflight_->check(deviceId_);
    if (!failure.isEmpty())
        setStatus(failure);
    else if (stopped)
        setStatus(wireless() ? QStringLiteral("无线控制已断开。") : QStringLiteral("USB 控制已断开。"));
    else if (!wireless())
        setStatus(QStringLiteral("USB 控制进程已结束（%1）。%2").arg(exitCode).arg(tail.right(250)));
    else
        setStatus(QStringLiteral("无线控制连接结束（%1）。请确认手机已信任电脑、已开启 Wi-Fi 同步和开发者模式，且与电脑在同一网络。").arg(exitCode));
}
