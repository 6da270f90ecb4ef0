// The handshakes: the one-shot probes of the bridge program and the classification of their results.
#include "control/UsbControlSession.h"

#include "control/ControlSupport.h"
#include "control/IosControlSupport.h"
#include "control/SetupClassification.h"
#include "devices/DeviceModel.h"
#include "usb/UsbProjectionPreflight.h"

#include <QFileInfo>
#include <QJsonDocument>

using control::normalizedSerial;
using control::projecting;

namespace {

QString text(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    return value.isString() ? value.toString() : QString();
}

QString missingBridgeText()
{
    return QStringLiteral("缺少 tools/UsbTouchBridge。");
}

} // namespace

void UsbControlSession::connectDevice(const QString& id)
{
    const QVariantMap record = deviceModel_->deviceById(id);
    const QString version = record.value(QStringLiteral("osVersion")).toString().trimmed();
    const int major = IosControlSupport::majorVersion(version);
    if (major >= 1 && major < IosControlSupport::MinimumMajorVersion) {
        iosVersion_ = version;
        const bool wasUnsupported = std::exchange(iosUnsupported_, true);
        deviceId_ = id;
        setupCode_ = QStringLiteral("ios_version_unsupported");
        if (!wasUnsupported)
            log(QStringLiteral("event=ios_version_gate unsupported=true version=%1 minimum_major=%2 source=core action=skip_control")
                    .arg(iosVersion_).arg(IosControlSupport::MinimumMajorVersion));
        setStatus(IosControlSupport::unsupportedMessage(iosVersion_));
        return;
    }
    if (iosUnsupported_ && id == deviceId_) {
        setStatus(IosControlSupport::unsupportedMessage(iosVersion_));
        return;
    }
    if (busy_ || (ready_ && id == deviceId_))
        return;
    if (record.value(QStringLiteral("source")).toString() == QLatin1String("AirPlay")) {
        if ((wirelessUdid_.isEmpty() && wirelessPeer_.isEmpty()) || bridge_.running() || !projecting(record))
            return;
        deviceId_ = id;
        udid_ = wirelessUdid_;
        setupState_.clear();
        setupCode_.clear();
        failureText_.clear();
        startupStage_ = CheckBinding;
        developerModeState_ = QStringLiteral("unknown");
        if (!QFileInfo::exists(bridgePath())) {
            setStatus(missingBridgeText());
            return;
        }
        probeCancelled_ = false;
        wifiSyncProbe_ = enableWifiSync_;
        enableWifiSync_ = false;
        wirelessIdentityProbe_ = wirelessUdid_.isEmpty();
        if (wirelessUdid_.isEmpty()) {
            runProbe({QStringLiteral("--resolve-airplay-peer"), wirelessPeer_}, false);
            setStatus(QStringLiteral("正在核对投屏 iPhone 的无线配对记录…"));
        } else if (wifiSyncProbe_) {
            runProbe({QStringLiteral("--enable-wifi-sync"), QStringLiteral("--udid"), udid_}, false);
            setStatus(QStringLiteral("正在通过 USB 为这台 iPhone 启用 Wi-Fi 同步…"));
        } else {
            startBridge();
        }
        return;
    }
    if (bridge_.running()) {
        setStatus(QStringLiteral("请先断开当前 USB 控制会话。"));
        return;
    }
    const bool sameDevice = id == deviceId_;
    const bool setUp = setupState_ == QLatin1String("Completed")
                       || (runtimeReady_ && setupCode_ == QLatin1String("apple_connection_lost") && projecting(record));
    if (!sameDevice || !setUp) {
        inspect(id);
        if (busy_)
            connectAfterProbe_ = true;
        return;
    }
    if (projecting(record)) {
        startBridge();
        return;
    }
    if (preflight_ != nullptr) {
        preflight_->check(id);
        if (!preflight_->readyFor(id)) {
            setStatus(preflight_->statusFor(id));
            return;
        }
    }
    startBridge();
}

void UsbControlSession::inspect(const QString& id)
{
    if (!deviceId_.isEmpty() && deviceId_ != id) {
        iosUnsupported_ = false;
        iosVersion_.clear();
    }
    if (busy_ || probe_.running()) {
        log(QStringLiteral("event=probe_skipped reason=busy busy=%1 probe_running=%2").arg(busy_ ? 1 : 0).arg(probe_.running() ? 1 : 0));
        return;
    }
    const QVariantMap record = deviceModel_->deviceById(id);
    if (bridge_.running()) {
        if (!projecting(record) && preflight_ != nullptr)
            preflight_->check(id);
        return;
    }
    if (record.isEmpty() || record.value(QStringLiteral("source")).toString() != QLatin1String("USB")) {
        setStatus(QStringLiteral("请先选择一台 USB 连接的 iPhone。"));
        return;
    }
    const QString newUdid = record.value(QStringLiteral("udid")).toString();
    const bool p = projecting(record);
    if (!(p && normalizedSerial(udid_) == normalizedSerial(newUdid)))
        developerModeState_ = QStringLiteral("unknown");
    deviceId_ = id;
    udid_ = newUdid;
    startupStage_ = CheckBinding;
    log(QStringLiteral("event=inspect projection_active=%1 runtime_ready=%2 previous_mode=%3")
            .arg(p ? 1 : 0).arg(runtimeReady_ ? 1 : 0).arg(developerModeState_));
    setupState_.clear();
    setupCode_.clear();
    probeCancelled_ = false;
    setupObservedDuringProjection_ = false;
    connectAfterProbe_ = false;
    if (!QFileInfo::exists(bridgePath())) {
        setStatus(missingBridgeText());
        return;
    }
    if (!p && preflight_ != nullptr)
        preflight_->check(id);
    if (runtimeReady_)
        runProbe(control::setupProbeArguments(record, udid_), false);
    else
        runProbe({QStringLiteral("--check-runtime")}, true);
}

void UsbControlSession::runProbe(const QStringList& arguments, bool runtime)
{
    runtimeProbe_ = runtime;
    probeTimedOut_ = false;
    if (!runtime) {
        projectionActive_ = arguments.contains(QStringLiteral("--projection-active"));
        startupStage_ = CheckPermissions;
    }
    busy_ = true;
    probeClock_.start();
    const QString kind = runtime ? QStringLiteral("runtime")
                         : wirelessIdentityProbe_ ? QStringLiteral("wireless_identity")
                                                  : QStringLiteral("setup");
    const bool requestTrust = arguments.contains(QStringLiteral("--request-trust"));
    log(QStringLiteral("event=probe_start kind=%1 projection_active=%2 request_trust=%3")
            .arg(kind).arg(projectionActive_ ? 1 : 0).arg(requestTrust ? 1 : 0));
    probeOutput_.clear();
    probeError_.clear();
    if (!launch(probe_, arguments, nullptr)) {
        probeStartFailed();
        return;
    }
    log(QStringLiteral("event=probe_process_started pid=%1 kind=%2").arg(probe_.pid()).arg(runtime ? QStringLiteral("runtime") : QStringLiteral("setup")));
    probeTimer_.start(runtime ? limits_.runtimeProbeMs : requestTrust ? limits_.trustProbeMs : limits_.setupProbeMs);
    setStatus(runtime ? QStringLiteral("正在检查控制运行环境…") : QStringLiteral("正在检查手机信任与开发者模式…"));
}

void UsbControlSession::probeStartFailed()
{
    probeTimer_.stop();
    busy_ = false;
    connectAfterProbe_ = false;
    // Which kind ran is settled when its run ends, however it ends.
    runtimeProbe_ = wirelessIdentityProbe_ = wifiSyncProbe_ = false;
    setStatus(QStringLiteral("无法启动控制检查程序。"));
}

void UsbControlSession::probeFinished(int exitCode)
{
    probeTimer_.stop();
    const QByteArray out = std::exchange(probeOutput_, {});
    const QByteArray err = std::exchange(probeError_, {});
    const bool wasRuntime = runtimeProbe_;
    const bool wasIdentity = wirelessIdentityProbe_;
    const bool wasWifiSync = wifiSyncProbe_;
    // The kind marks belong to this run only.
    runtimeProbe_ = wirelessIdentityProbe_ = wifiSyncProbe_ = false;
    if (probeCancelled_) {
        emit changed();
        return;
    }
    if (probeTimedOut_) {
        setupState_ = QStringLiteral("Incomplete");
        busy_ = false;
        connectAfterProbe_ = false;
        setupCode_ = QStringLiteral("control_probe_timeout");
        log(QStringLiteral("event=probe_timeout elapsed_ms=%1").arg(probeClock_.elapsed()));
        setStatus(QStringLiteral("手机控制检查超时，请解锁手机后重试。"));
        return;
    }
    const QString errTail = QString::fromUtf8(err).right(250);
    const QJsonDocument document = QJsonDocument::fromJson(out);
    const QJsonObject result = document.isObject() ? document.object() : QJsonObject();
    QString detail = control::maskDevice(text(result, "detail").trimmed(), udid_);
    detail.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString kind = wasRuntime ? QStringLiteral("runtime") : wasIdentity ? QStringLiteral("wireless_identity") : QStringLiteral("setup");
    log(QStringLiteral("event=probe_result kind=%1 exit=%2 elapsed_ms=%3 projection_active=%4 state=%5 code=%6 "
                       "developer_mode_query=%7 failure_stage=%8 error_type=%9 detail=%10")
            .arg(kind, QString::number(exitCode), QString::number(probeClock_.isValid() ? probeClock_.elapsed() : -1),
                 QString::number(projectionActive_ ? 1 : 0), text(result, "state"), text(result, "code"),
                 text(result, "developer_mode_query"), text(result, "failure_stage"), text(result, "error_type"))
            .arg(detail.left(300)));
    if (wasIdentity)
        wirelessIdentityResult(exitCode, result);
    else if (wasWifiSync)
        wifiSyncResult(exitCode, out);
    else if (wasRuntime)
        runtimeResult(exitCode, result, errTail);
    else
        setupResult(exitCode, result, errTail);
}

void UsbControlSession::runtimeResult(int exitCode, const QJsonObject& result, const QString& errTail)
{
    runtimeReady_ = exitCode == 0 && text(result, "runtime") == QLatin1String("ready");
    emit runtimeProbeFinished(runtimeReady_);
    if (runtimeReady_) {
        runProbe(control::setupProbeArguments(deviceModel_->deviceById(deviceId_), udid_), false);
        return;
    }
    busy_ = false;
    connectAfterProbe_ = false;
    setStatus(QStringLiteral("控制运行环境检查失败：") + errTail);
}

void UsbControlSession::wifiSyncResult(int exitCode, const QByteArray& out)
{
    busy_ = false;
    bool done = false;
    for (const QByteArray& piece : out.split('\n')) {
        const QJsonObject line = QJsonDocument::fromJson(piece).object();
        if (text(line, "event") == QLatin1String("wifi_sync_enabled") && normalizedSerial(text(line, "udid")) == normalizedSerial(udid_))
            done = true;
    }
    if (done && exitCode == 0) {
        startBridge();
        return;
    }
    setStatus(QStringLiteral("无法启用 Wi-Fi 同步。请用 USB 连接这台 iPhone、保持解锁并确认信任后重试。"));
}

void UsbControlSession::wirelessIdentityResult(int exitCode, const QJsonObject& result)
{
    busy_ = false;
    const QString id = text(result, "udid");
    if (exitCode == 0 && control::isWirelessIdentity(id)) {
        wirelessUdid_ = id;
        udid_ = id;
        wirelessIdentityReported_ = true;
        emit wirelessIdentityVerified(deviceId_, id, wirelessPeer_);
        startBridge();
        return;
    }
    setupCode_ = QStringLiteral("wireless_identity_unresolved");
    setStatus(text(result, "code") == QLatin1String("wireless_no_local_pair_records")
                  ? QStringLiteral("这台电脑没有可用的无线配对记录。请用 USB 连接同一台 iPhone、解锁并信任电脑，然后启动一次 USB 控制。")
                  : QStringLiteral("未能自动确认这台 iPhone。请解锁手机，确认与电脑在同一网络后重试。已配对过的手机也可以通过「手动配对」选择设备。"));
}

void UsbControlSession::setupResult(int exitCode, const QJsonObject& result, const QString& errTail)
{
    busy_ = false;
    setupState_ = text(result, "state");
    setupCode_ = text(result, "code");
    setupObservedDuringProjection_ = projectionActive_;
    if (exitCode != 0 || setupState_.isEmpty()) {
        connectAfterProbe_ = false;
        setStatus(QStringLiteral("手机控制准备检查失败：") + errTail);
        return;
    }
    if (setupState_ == QLatin1String("Completed") && normalizedSerial(text(result, "udid")) != normalizedSerial(udid_)) {
        setupState_ = QStringLiteral("Invalid");
        setupCode_ = QStringLiteral("device_identity_mismatch");
    }
    if (setupObservedDuringProjection_ && setupCode_ == QLatin1String("apple_device_not_trusted")
        && normalizedSerial(trustedUdid_) == normalizedSerial(udid_)) {
        setupState_ = QStringLiteral("Unknown");
        setupCode_ = QStringLiteral("apple_connection_lost");
        log(QStringLiteral("event=probe_reclassified original_code=apple_device_not_trusted code=apple_connection_lost reason=trusted_before_projection"));
    }
    const bool completed = setupState_ == QLatin1String("Completed");
    if (completed)
        developerModeState_ = QStringLiteral("enabled");
    else if (setupCode_ == QLatin1String("developer_mode_required") || setupCode_ == QLatin1String("developer_mode_revealed"))
        developerModeState_ = QStringLiteral("disabled");
    log(QStringLiteral("event=mode_decision state=%1 setup_state=%2 setup_code=%3 projection_active=%4")
            .arg(developerModeState_, setupState_, setupCode_, QString::number(setupObservedDuringProjection_ ? 1 : 0)));
    if (completed && !setupObservedDuringProjection_)
        trustedUdid_ = udid_;
    const bool projectingNow = deviceProjecting();
    const QString shown = control::setupStatusText(setupState_, setupCode_, text(result, "detail"), projectingNow);
    setStatus(shown);
    if (connectAfterProbe_) {
        connectAfterProbe_ = false;
        if (completed || (setupCode_ == QLatin1String("apple_connection_lost") && projectingNow))
            startBridge();
    }
}
