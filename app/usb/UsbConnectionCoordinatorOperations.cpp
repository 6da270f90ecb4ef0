// The operator's requests (retry, stop, the automatic-control switch) and the results of the
// installer and the port recovery, each acting on one phone's workflow outside the tick.
#include "usb/UsbConnectionCoordinator.h"

#include "usb/WorkflowPhases.h"

#include "control/IosControlSupport.h"
#include "devices/DeviceModel.h"

using namespace usb::workflow;

namespace {

QString udidOf(const QVariantMap& record)
{
    return record.value(QStringLiteral("udid")).toString();
}

} // namespace

void UsbConnectionCoordinator::retry(const QString& id)
{
    const QVariantMap record = devices->deviceById(id);
    const QString udid = udidOf(record);
    const QString key = flowKeyFor(id, udid);
    if (key.isEmpty())
        return;
    preflight->invalidate(id);

    Flow& flow = flows[key];
    flow.id = id;
    // A phone retried while it is briefly unlisted keeps the serial its installer runs under.
    if (!udid.isEmpty())
        flow.udid = udid;
    flow.startAttempts = 0;
    flow.autoRetries = 0;
    flow.controlAttempts = 0;
    flow.installAttempts = 0;
    flow.retryAt = 0;
    flow.trustInspected = false;
    flow.developerModeDisabledSeen = false;
    flow.replugRequired = false;
    flow.replugAbsentSeen = false;
    flow.parked = false;
    flow.sessionStopRequested = false;
    flow.controlStopRequested = false;
    if (flow.phase == phases::failed) {
        flow.installQueued = false;
        flow.installSettled = false;
        // A mark the queue still holds would start a run nobody asks for any more.
        if (installingKey != key)
            installQueue.removeAll(key);
    }
    flow.phase.clear();

    const QVariantMap state = control->stateFor(id);
    const QString version = versionFor(record, state);
    if (projection->active(id) && controlEnabled_) {
        const qint64 at = now();
        if (!controlUnsupported(state, version)) {
            flow.controlAttempts = 1;
            control->connectDevice(id);
            setPhase(flow, phases::controlling, QStringLiteral("正在重新检查 USB 控制…"), at);
        } else {
            setPhase(flow, phases::projectionOnly, IosControlSupport::unsupportedMessage(version), at);
        }
    }
    QTimer::singleShot(0, this, &UsbConnectionCoordinator::tick);
}

void UsbConnectionCoordinator::stop(const QString& id)
{
    const QString key = flowKeyFor(id, udidOf(devices->deviceById(id)));
    if (key.isEmpty())
        return;
    Flow& flow = flows[key];
    flow.id = id;
    flow.parked = true;
    // A stopped phone leaves the installer queue; a run under way keeps its mark until its result
    // arrives.
    installQueue.removeAll(key);
    if (installingKey == key)
        installer->cancel();
    else
        flow.installQueued = false;
    control->stopFor(id);
    projection->stop(id);
    setPhase(flow, phases::stopped, QStringLiteral("已手动停止。"), now());
}

void UsbConnectionCoordinator::setControlEnabled(bool enabled)
{
    if (controlEnabled_ == enabled)
        return;
    controlEnabled_ = enabled;
    for (Flow& flow : flows) {
        flow.trustInspected = false;
        flow.controlAttempts = 0;
        if (flow.phase == phases::projectionOnly)
            flow.phase.clear();
    }
    if (!enabled) {
        const QVariantList list = devices->devices();
        for (const QVariant& record : list)
            control->stopFor(record.toMap().value(QStringLiteral("id")).toString());
    }
    scheduleTick();
}

void UsbConnectionCoordinator::dropQueuedInstall(const QString& key)
{
    const auto it = flows.find(key);
    if (it != flows.end() && installingKey != key)
        it->installQueued = false;
}

void UsbConnectionCoordinator::startQueuedInstall()
{
    if (!installingKey.isEmpty() || !installer->idle())
        return;
    while (!installQueue.isEmpty()) {
        const QString key = installQueue.takeFirst();
        const auto it = flows.find(key);
        if (it == flows.end())
            continue;
        if (it->parked || !it->installQueued || devices->deviceById(it->id).isEmpty()) {
            dropQueuedInstall(key);
            continue;
        }
        installingKey = key;
        setPhase(*it, phases::installing, QStringLiteral("正在自动准备驱动…"), now());
        // A start that fails reports its result before it returns.
        const QString serial = it->udid;
        installer->start(serial);
        return;
    }
}

void UsbConnectionCoordinator::installerFinished(const QString& serial, const QString& stage, const QString& detail)
{
    const QString key = keyFor(serial);
    if (!installingKey.isEmpty() && installingKey == key)
        installingKey.clear();
    const auto it = flows.find(key);
    if (it == flows.end())
        return;
    Flow& flow = *it;
    // Whatever the result, this run is over and the phone no longer waits for it.
    if (!installQueue.contains(key))
        flow.installQueued = false;
    preflight->invalidate(flow.id);
    if (flow.parked)
        return;
    const QVariantMap record = devices->deviceById(flow.id);
    if (record.isEmpty()) {
        statuses_.remove(flow.id);
        installQueue.removeAll(key);
        flows.erase(it);
        emit statusesChanged();
        return;
    }

    const qint64 at = now();
    if (stage == QLatin1String("Result")) {
        flow.installQueued = false;
        flow.installSettled = true;
        setPhase(flow, phases::checking, QStringLiteral("驱动已准备，正在检查设备…"), at);
    } else if (stage == QLatin1String("Replug")) {
        flow.installQueued = false;
        flow.installSettled = true;
        // Shown before the start: a recovery that cannot launch reports its failure, and the
        // replug request that goes with it, from inside the start.
        setPhase(flow, phases::recovering, QStringLiteral("正在自动重新连接 USB 设备…"), at);
        if (!recovery->restart(flow.udid, record.value(QStringLiteral("physicalInstanceId")).toString())) {
            flow.replugRequired = true;
            setPhase(flow, phases::userAction,
                     QStringLiteral("请重新插拔这台 iPhone；检测到设备重新连接后会自动继续。"), at);
        }
    } else if (stage == QLatin1String("Restart")) {
        setPhase(flow, phases::restart, detail, at);
    } else if (stage == QLatin1String("StoreAction")) {
        setPhase(flow, phases::storeAction, detail, at);
    } else if (stage == QLatin1String("Disconnected")) {
        flow.installQueued = false;
        setPhase(flow, phases::waitingDevice, QStringLiteral("等待 iPhone 重新连接…"), at);
    } else if (stage == QLatin1String("Busy")) {
        flow.installQueued = false;
        setPhase(flow, phases::waitingDevice, QStringLiteral("其他驱动操作正在进行，稍后自动重试…"), at);
    } else if (stage == QLatin1String("UnexpectedExit")) {
        flow.installQueued = false;
        setPhase(flow, phases::waitingDevice, detail + QStringLiteral("；稍后自动重试…"), at);
    } else {
        QString message;
        if (detail.contains(QStringLiteral("target device did not become healthy"), Qt::CaseInsensitive))
            message = QStringLiteral("系统未能在驱动操作后恢复这台 iPhone。请重新插拔 USB 后重试。");
        else if (!detail.isEmpty())
            message = detail;
        else
            message = QStringLiteral("驱动准备失败：") + stage;
        setPhase(flow, phases::failed, message, at);
    }
    QTimer::singleShot(timing_.afterInstallerResult, this, &UsbConnectionCoordinator::tick);
}

void UsbConnectionCoordinator::recoveryFinished(const QString& serial, const QString& outcome, const QString& detail)
{
    const auto it = flows.find(keyFor(serial));
    if (it == flows.end() || it->parked)
        return;
    if (outcome == QLatin1String("Accepted")) {
        setPhase(*it, phases::reDetecting, QStringLiteral("等待 USB 重新枚举…"), now());
    } else if (outcome == QLatin1String("Failed")) {
        setPhase(*it, phases::userAction, QStringLiteral("请重新插拔这台 iPhone；连接后会自动继续。") + detail, now());
        it->replugRequired = true;
    }
}
