// The decision step of the connection workflow: one phone's next action and its phase.
#include "usb/UsbConnectionCoordinator.h"

#include "usb/WorkflowPhases.h"

#include "control/IosControlSupport.h"

using namespace usb::workflow;
using Failure = WorkflowProjection::Failure;

namespace {

constexpr int startLimit = 3;
constexpr qint64 startSpacingMs = 4000;
constexpr qint64 firstPictureLimitMs = 90000;
constexpr qint64 autoRetryDelayMs = 30000;
constexpr int autoRetryLimit = 2;
constexpr int controlRequestLimit = 3;
constexpr qint64 controlSpacingMs = 1500;
constexpr qint64 reinspectAfterMs = 5000;
constexpr qint64 installerSettleMs = 5000;
constexpr int installerRunLimit = 3;
constexpr qint64 reDetectLimitMs = 30000;

bool flag(const QVariantMap& map, const char* key)
{
    return map.value(QLatin1String(key)).toBool();
}

QString text(const QVariantMap& map, const char* key)
{
    return map.value(QLatin1String(key)).toString();
}

} // namespace

QString UsbConnectionCoordinator::versionFor(const QVariantMap& device, const QVariantMap& state) const
{
    const QString recorded = text(device, "osVersion").trimmed();
    if (IosControlSupport::majorVersion(recorded) > 0)
        return recorded;
    return text(state, "iosVersion").trimmed();
}

bool UsbConnectionCoordinator::controlUnsupported(const QVariantMap& state, const QString& version)
{
    const int major = IosControlSupport::majorVersion(version);
    return flag(state, "iosUnsupported") || (major >= 1 && major < IosControlSupport::MinimumMajorVersion);
}

void UsbConnectionCoordinator::advance(Flow& flow, const QVariantMap& device, qint64 at)
{
    const QString id = flow.id;
    if (flow.phase == phases::restart)
        return;

    const QString presence = text(device, "presence");
    if (presence == QLatin1String("Reenumerating") || presence == QLatin1String("Unknown")) {
        setPhase(flow, phases::reDetecting, QStringLiteral("等待该手机 USB 重新枚举，保留当前设备…"), at);
        return;
    }

    const bool active = projection->active(id);
    if (flow.startAttempts > 0 && !active) {
        const Failure failure = projection->lastFailure(id);
        if (failure == Failure::HandshakeTimeout || failure == Failure::FirstFrameTimeout) {
            flow.parked = true;
            lastFailedId = id;
            setPhase(flow, phases::failed,
                     failure == Failure::HandshakeTimeout
                         ? QStringLiteral("USB 接口已打开，但手机未返回投屏握手。已完成会话清理并暂停自动重试；请重新插拔或手动重试。")
                         : QStringLiteral("投屏握手已完成，但未收到首帧。已完成会话清理并暂停自动重试；请重新插拔或手动重试。"),
                     at);
            return;
        }
    }

    if (flow.phase == phases::failed) {
        if (flow.startAttempts < startLimit || flow.autoRetries >= autoRetryLimit || at - flow.phaseSince < autoRetryDelayMs) {
            if (flow.retryAt == 0)
                flow.retryAt = at + autoRetryDelayMs;
            return;
        }
        flow.startAttempts = 0;
        flow.autoRetries += 1;
        flow.retryAt = 0;
        setPhase(flow, phases::checking, QStringLiteral("重新检查投屏接口并恢复视频连接…"), at);
    }

    if (active) {
        if (!projection->streaming(id)) {
            setPhase(flow, phases::casting, QStringLiteral("正在等待手机画面…"), at);
            if (at - flow.phaseSince > firstPictureLimitMs && !flow.sessionStopRequested) {
                flow.sessionStopRequested = true;
                projection->stop(id);
            }
            return;
        }
        flow.startAttempts = 0;
        flow.autoRetries = 0;
        if (!controlEnabled_) {
            setPhase(flow, phases::ready, QStringLiteral("USB 投屏已就绪（仅投屏模式）。"), at);
            return;
        }
        controlStep(flow, device, at);
        return;
    }
    flow.sessionStopRequested = false;

    if (flow.phase == phases::storeAction) {
        drivers->refresh();
        preflight->check(id);
        if (preflight->readyFor(id)) {
            setPhase(flow, phases::checking, QStringLiteral("环境已就绪，正在继续…"), at);
        } else {
            if (!drivers->serviceReady())
                return;
            flow.installAttempts = 0;
            flow.installQueued = false;
            flow.installSettled = false;
            setPhase(flow, phases::checking, QStringLiteral("Apple 支持已就绪，继续安装设备驱动…"), at);
        }
    }

    if (flow.phase == phases::installing || flow.phase == phases::recovering)
        return;

    if (flow.replugRequired) {
        preflight->check(id);
        if (!preflight->readyFor(id)) {
            setPhase(flow, phases::userAction, QStringLiteral("请重新插拔这台 iPhone；驱动就绪后会自动继续。"), at);
            return;
        }
        flow.replugRequired = false;
        flow.replugAbsentSeen = false;
        flow.installQueued = false;
        flow.installSettled = false;
        setPhase(flow, phases::checking, QStringLiteral("投屏驱动已激活，正在继续连接…"), at);
    }

    preflight->check(id);
    if (!drivers->environmentKnown()) {
        setPhase(flow, phases::checking, QStringLiteral("正在后台检查 Apple USB 驱动环境…"), at);
        return;
    }
    if (preflight->driverSetupRequiredFor(id))
        advanceDriverSetup(flow, at);
    else
        advanceDriverReady(flow, at);
}

void UsbConnectionCoordinator::advanceDriverReady(Flow& flow, qint64 at)
{
    const QString id = flow.id;
    flow.installSettled = false;
    if (!preflight->readyFor(id)) {
        const QString status = preflight->statusFor(id);
        setPhase(flow, status.contains(QStringLiteral("正在")) ? phases::checking : phases::userAction,
                 status.isEmpty() ? QStringLiteral("正在检查 iPhone 投屏驱动…") : status, at);
        return;
    }

    const bool transition = projection->starting() || recovery->running();
    if (controlEnabled_ && !flow.trustInspected) {
        if (transition) {
            setPhase(flow, phases::queued, QStringLiteral("正在等待 USB 配置切换完成…"), at);
            return;
        }
        flow.trustInspected = true;
        control->inspect(id);
        setPhase(flow, phases::checking, QStringLiteral("正在检查 iPhone 信任与开发者模式…"), at);
        return;
    }

    const QVariantMap state = control->stateFor(id);
    if (text(state, "developerModeState") == QLatin1String("disabled"))
        flow.developerModeDisabledSeen = true;
    if (controlEnabled_) {
        if (flag(state, "busy")) {
            setPhase(flow, phases::checking, QStringLiteral("正在检查 iPhone 信任与开发者模式…"), at);
            return;
        }
        const QString setupCode = text(state, "setupCode");
        if (setupCode == QLatin1String("pair_record_rejected") || setupCode == QLatin1String("trust_confirmation_pending")) {
            setPhase(flow, phases::userAction, text(state, "status"), at);
            return;
        }
    }

    if (flow.startAttempts >= startLimit) {
        QString message = projection->statuses().value(id).toString();
        if (message.isEmpty())
            message = QStringLiteral("USB 投屏启动失败。");
        message += flow.autoRetries < autoRetryLimit ? QStringLiteral(" 30 秒后自动重试。")
                                                     : QStringLiteral(" 自动重试已结束，可手动重试。");
        lastFailedId = id;
        setPhase(flow, phases::failed, message, at);
        return;
    }

    if (flow.phase == phases::casting && at - flow.phaseSince < startSpacingMs)
        return;

    if (!transition && !control->handshakeBusy() && control->handshakeQueueEmpty()) {
        flow.startAttempts += 1;
        flow.controlAttempts = 0;
        flow.sessionStopRequested = false;
        projection->start(id);
        setPhase(flow, phases::casting, QStringLiteral("正在启动 USB 投屏…"), at);
        // Every start has its own time for the first picture and its own spacing, even when the
        // phase word was already "Casting".
        flow.phaseSince = at;
        return;
    }
    setPhase(flow, phases::queued, QStringLiteral("正在排队等待 USB 投屏启动…"), at);
}

void UsbConnectionCoordinator::advanceDriverSetup(Flow& flow, qint64 at)
{
    if (flow.phase == phases::reDetecting) {
        if (at - flow.phaseSince < reDetectLimitMs)
            return;
        flow.replugRequired = true;
        setPhase(flow, phases::userAction,
                 QStringLiteral("设备未能自动重新枚举，请重新插拔这台 iPhone；连接后会自动继续。"), at);
        return;
    }
    if (flow.installSettled) {
        if (at - flow.phaseSince < installerSettleMs)
            return;
        flow.installQueued = false;
        flow.installSettled = false;
    } else if (flow.installQueued) {
        setPhase(flow, phases::queued, QStringLiteral("正在排队等待 USB 驱动准备…"), at);
        return;
    }
    if (flow.installAttempts >= installerRunLimit) {
        setPhase(flow, phases::failed, QStringLiteral("驱动准备多次失败，请检查连接后手动重试。"), at);
        return;
    }
    if (flow.phase == phases::waitingDevice && at - flow.phaseSince < installerSettleMs)
        return;
    flow.installQueued = true;
    flow.installAttempts += 1;
    installQueue.append(keyFor(flow.udid));
    setPhase(flow, phases::queued, QStringLiteral("正在排队准备 USB 驱动…"), at);
}

void UsbConnectionCoordinator::controlStep(Flow& flow, const QVariantMap& device, qint64 at)
{
    const QString id = flow.id;
    const QVariantMap state = control->stateFor(id);
    const QString version = versionFor(device, state);

    if (controlUnsupported(state, version)) {
        flow.controlAttempts = 0;
        if (!flag(state, "active"))
            flow.controlStopRequested = false;
        else if (!flow.controlStopRequested) {
            flow.controlStopRequested = true;
            control->stopFor(id);
        }
        setPhase(flow, phases::projectionOnly, IosControlSupport::unsupportedMessage(version), at);
        return;
    }

    const QString setupCode = text(state, "setupCode");
    const QString developerMode = text(state, "developerModeState");
    const bool ready = control->readyFor(id);
    if (!ready && (flow.developerModeDisabledSeen || developerMode == QLatin1String("disabled"))) {
        setPhase(flow, phases::userAction,
                 QStringLiteral("投屏正常，但 USB 控制需要开发者模式。请在 iPhone 的“设置 → 隐私与安全性 → 开发者模式”中开启，按手机提示重启并确认，然后重新连接控制。"),
                 at);
        return;
    }
    if (setupCode == QLatin1String("legacy_control_requires_wda") || setupCode.startsWith(QLatin1String("wda_"))) {
        const QString status = text(state, "status");
        setPhase(flow, phases::projectionOnly,
                 status.isEmpty() ? QStringLiteral("投屏正常；请配置该手机的 WDA USB 控制组件后重试。") : status, at);
        return;
    }
    if (ready) {
        flow.startAttempts = 0;
        flow.controlAttempts = 0;
        setPhase(flow, phases::ready, QStringLiteral("投屏和控制已就绪。"), at);
        return;
    }
    if (flow.phase == phases::projectionOnly)
        return;

    if (flag(state, "setupObservedDuringProjection")) {
        QString message;
        if (setupCode == QLatin1String("trust_confirmation_pending"))
            message = QStringLiteral("投屏正常，USB 控制正在等待授权。请解锁 iPhone 并点击“信任此电脑”，然后手动重试控制。");
        else if (setupCode == QLatin1String("trust_denied"))
            message = QStringLiteral("投屏正常，iPhone 拒绝了 USB 控制授权。请在手机上确认信任后手动重试控制。");
        else if (setupCode == QLatin1String("apple_device_not_trusted"))
            message = developerMode == QLatin1String("enabled")
                          ? QStringLiteral("投屏正常，USB 控制授权尚未就绪。请解锁 iPhone 确认信任后手动重试控制。")
                          : QStringLiteral("投屏正常，但暂时无法确认 iPhone 的信任与开发者模式状态。请解锁手机，在“设置 → 隐私与安全性 → 开发者模式”检查并开启；若出现“信任此电脑”，请确认后重试控制。");
        if (!message.isEmpty()) {
            setPhase(flow, phases::projectionOnly, message, at);
            return;
        }
    }
    if (setupCode == QLatin1String("developer_mode_required") || setupCode == QLatin1String("apple_device_locked")) {
        setPhase(flow, phases::userAction, text(state, "status"), at);
        if (at - flow.phaseSince > reinspectAfterMs && !flag(state, "busy"))
            control->inspect(id);
        return;
    }
    if (flag(state, "busy") || flag(state, "active")) {
        setPhase(flow, phases::controlling, text(state, "status"), at);
        return;
    }
    if (setupCode == QLatin1String("touch_surface_unavailable") && flow.controlAttempts > 0) {
        setPhase(flow, phases::projectionOnly, text(state, "status"), at);
        return;
    }
    if (flow.controlAttempts < controlRequestLimit) {
        if (flow.phase == phases::controlling && at - flow.phaseSince < controlSpacingMs)
            return;
        flow.controlAttempts += 1;
        control->connectDevice(id);
        setPhase(flow, phases::controlling, QStringLiteral("正在建立 USB 控制…"), at);
        return;
    }

    QString message;
    if (setupCode == QLatin1String("apple_connection_lost")) {
        message = text(state, "setupState") == QLatin1String("Completed") && developerMode == QLatin1String("enabled")
                      ? QStringLiteral("投屏正常，手机信任和开发者模式已验证，但投屏控制通道未完成配对。请停止投屏、重新插拔 USB 后重试；无需等待新的信任弹窗。")
                      : QStringLiteral("投屏正常，但 Apple USB 管理通道暂不可用，控制连接失败。请停止投屏并重新插拔 USB，然后重试控制。");
    } else {
        message = QStringLiteral("投屏正常，USB 控制暂未连接：") + text(state, "status") + QStringLiteral("。请查看控制诊断后手动重试。");
    }
    setPhase(flow, phases::projectionOnly, message, at);
}
