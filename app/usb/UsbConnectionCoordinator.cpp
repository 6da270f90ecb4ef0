#include "usb/UsbConnectionCoordinator.h"

#include "usb/ProgramFolder.h"
#include "usb/UsbDeviceRecovery.h"
#include "usb/UsbDriverManager.h"
#include "usb/UsbFirstRunInstallerClient.h"
#include "usb/UsbProjectionController.h"
#include "usb/UsbProjectionPreflight.h"
#include "usb/WorkflowPhases.h"

#include "control/UsbControlController.h"
#include "devices/DeviceModel.h"

#include <QSet>

#include <algorithm>

using namespace usb::workflow;

UsbConnectionCoordinator::UsbConnectionCoordinator(DeviceModel* deviceModel, UsbDriverManager* driverManager,
                                                   UsbProjectionPreflight* projectionPreflight,
                                                   UsbProjectionController* projectionController,
                                                   UsbControlController* controlController,
                                                   UsbFirstRunInstallerClient* installerClient,
                                                   UsbDeviceRecovery* portRecovery, QObject* parent,
                                                   platform::Clock& clock, Timing timing)
    : UsbConnectionCoordinator(Collaborators{deviceModel, driverManager, projectionPreflight, projectionController,
                                             controlController, installerClient, portRecovery},
                               parent, clock, timing)
{
    connect(controlController, &UsbControlController::changed, this, &UsbConnectionCoordinator::scheduleTick);
    connect(projectionController, &UsbProjectionController::connectionStateChanged, this,
            &UsbConnectionCoordinator::scheduleTick);
    connect(projectionController, &UsbProjectionController::statusesChanged, this,
            &UsbConnectionCoordinator::scheduleTick);
    connect(projectionPreflight, &UsbProjectionPreflight::resultChanged, this, &UsbConnectionCoordinator::scheduleTick);
    connect(driverManager, &UsbDriverManager::statusChanged, this, &UsbConnectionCoordinator::scheduleTick);
    connect(installerClient, &UsbFirstRunInstallerClient::stageChanged, this,
            &UsbConnectionCoordinator::installerStageChanged);
    connect(installerClient, &UsbFirstRunInstallerClient::finished, this, &UsbConnectionCoordinator::installerFinished);
    connect(portRecovery, &UsbDeviceRecovery::finished, this, &UsbConnectionCoordinator::recoveryFinished);
}

UsbConnectionCoordinator::UsbConnectionCoordinator(const Collaborators& collaborators, QObject* parent,
                                                   platform::Clock& clock, Timing timing)
    : QObject(parent)
    , devices(collaborators.devices)
    , drivers(collaborators.drivers)
    , preflight(collaborators.preflight)
    , projection(collaborators.projection)
    , control(collaborators.control)
    , installer(collaborators.installer)
    , recovery(collaborators.recovery)
    , clock_(clock)
    , timing_(timing)
{
    tickTimer.setInterval(timing_.tickPeriod);
    tickSoon.setSingleShot(true);
    tickSoon.setInterval(0);
    connect(&tickSoon, &QTimer::timeout, this, &UsbConnectionCoordinator::tick);
    connect(&tickTimer, &QTimer::timeout, this, &UsbConnectionCoordinator::tick);
    connect(devices, &DeviceModel::devicesChanged, this, &UsbConnectionCoordinator::scheduleTick);
    tickTimer.start();
    QTimer::singleShot(0, this, &UsbConnectionCoordinator::tick);
}

qint64 UsbConnectionCoordinator::now() const
{
    return usb::monotonicMilliseconds(clock_);
}

QString UsbConnectionCoordinator::keyFor(const QString& serial)
{
    return QString(serial).remove(QLatin1Char('-')).toUpper();
}

QString UsbConnectionCoordinator::flowKeyFor(const QString& id, const QString& udid) const
{
    const QString key = keyFor(udid);
    if (flows.contains(key))
        return key;
    for (auto it = flows.cbegin(); it != flows.cend(); ++it)
        if (it->id == id)
            return it.key();
    return key;
}

void UsbConnectionCoordinator::scheduleTick()
{
    if (!tickSoon.isActive())
        tickSoon.start();
}

void UsbConnectionCoordinator::setPhase(Flow& flow, const QString& phase, const QString& message, qint64 at)
{
    if (flow.phase != phase) {
        flow.phase = phase;
        flow.phaseSince = at;
    }
    const QVariantMap status{
        {QStringLiteral("phase"), phase},
        {QStringLiteral("message"), message},
        {QStringLiteral("mode"), controlEnabled_ ? QStringLiteral("projectionAndControl") : QStringLiteral("projectionOnly")},
        {QStringLiteral("controlAttempts"), flow.controlAttempts},
        {QStringLiteral("devicePresent"), listedThisTick ? listedThisTick->contains(flow.id) : !devices->deviceById(flow.id).isEmpty()},
        {QStringLiteral("driverReady"), preflight->readyFor(flow.id)},
    };
    const QVariant published(status);
    if (statuses_.value(flow.id) == published)
        return;
    statuses_.insert(flow.id, published);
    emit statusesChanged();
}

void UsbConnectionCoordinator::installerStageChanged(const QString& serial, const QString& stage, const QString& detail)
{
    const auto it = flows.find(keyFor(serial));
    if (it == flows.end() || devices->deviceById(it->id).isEmpty())
        return;
    if (stage == QLatin1String("DriverFailed") || stage == QLatin1String("AppleFailed"))
        return;
    QString message;
    if (stage == QLatin1String("Checking"))
        message = QStringLiteral("正在检查 USB 驱动…");
    else if (stage == QLatin1String("ReDetection"))
        message = QStringLiteral("正在重新检测 USB 设备…");
    else if (stage == QLatin1String("Usb"))
        message = QStringLiteral("正在准备 USB 投屏驱动…");
    else
        message = detail.isEmpty() ? QStringLiteral("正在准备 USB 驱动…") : detail;
    setPhase(*it, phases::installing, message, now());
}

QVariantList UsbConnectionCoordinator::tickOrder(const QVariantList& list, qint64 at) const
{
    QVariantList ordered = list;
    if (!lastFailedId.isEmpty()) {
        const auto failed = std::find_if(ordered.begin(), ordered.end(), [this](const QVariant& record) {
            return record.toMap().value(QStringLiteral("id")).toString() == lastFailedId;
        });
        if (failed != ordered.end())
            std::rotate(ordered.begin(), failed + 1, ordered.end());
    }
    std::stable_partition(ordered.begin(), ordered.end(), [this, at](const QVariant& element) {
        const QVariantMap record = element.toMap();
        const auto it = flows.constFind(flowKeyFor(record.value(QStringLiteral("id")).toString(),
                                                   record.value(QStringLiteral("udid")).toString()));
        return it == flows.cend() || (!it->parked && it->phase != phases::failed && it->retryAt <= at);
    });
    return ordered;
}

void UsbConnectionCoordinator::tick()
{
    ++ticks_;
    control->setUsbTransitionBlocked(projection->starting() || recovery->running());
    const qint64 at = now();
    const QVariantList list = tickOrder(devices->devices(), at);
    QSet<QString> listed;
    listed.reserve(list.size());
    for (const QVariant& element : list)
        listed.insert(element.toMap().value(QStringLiteral("id")).toString());
    // The pass reads the list once: whether a phone is listed is asked of this set, not of the
    // model, for every status it publishes.
    listedThisTick = &listed;

    QSet<QString> seen;
    for (const QVariant& element : list) {
        const QVariantMap record = element.toMap();
        if (record.value(QStringLiteral("source")).toString() != QLatin1String("USB"))
            continue;
        const QString id = record.value(QStringLiteral("id")).toString();
        const QString key = flowKeyFor(id, record.value(QStringLiteral("udid")).toString());
        if (key.isEmpty())
            continue;
        seen.insert(key);
        Flow& flow = flows[key];

        const quint64 epoch = record.value(QStringLiteral("connectionEpoch")).toULongLong();
        if (flow.connectionEpoch == 0 && epoch != 0) {
            flow.connectionEpoch = epoch;
        } else if (flow.connectionEpoch != 0 && epoch != 0 && flow.connectionEpoch != epoch) {
            // A new physical connection: the phone starts afresh, whatever it was doing.
            control->stopFor(id);
            flow = Flow{};
            preflight->invalidate(id);
            flow.connectionEpoch = epoch;
        }

        if (flow.replugRequired && flow.replugAbsentSeen) {
            flow.replugRequired = false;
            flow.replugAbsentSeen = false;
            flow.installQueued = false;
            flow.installSettled = false;
            flow.phase.clear();
        }
        flow.lastSeen = at;
        if (flow.id != id) {
            if (!flow.id.isEmpty())
                statuses_.remove(flow.id);
            flow.id = id;
            flow.udid = record.value(QStringLiteral("udid")).toString();
        } else if (flow.udid.isEmpty()) {
            // A flow that a stop made before the tick first saw the phone learns its serial here.
            flow.udid = record.value(QStringLiteral("udid")).toString();
        }
        if (!flow.parked && flow.retryAt <= at)
            advance(flow, record, at);
    }
    forgetAbsentFlows(seen, at);
    listedThisTick = nullptr;
    startQueuedInstall();
}

void UsbConnectionCoordinator::forgetAbsentFlows(const QSet<QString>& seen, qint64 at)
{
    bool removed = false;
    for (auto it = flows.begin(); it != flows.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        it->trustInspected = false;
        it->developerModeDisabledSeen = false;
        removed = statuses_.remove(it->id) > 0 || removed;
        if (it->replugRequired) {
            it->replugAbsentSeen = true;
            ++it;
            continue;
        }
        if (it.key() != installingKey && at - it->lastSeen > 8000) {
            it = flows.erase(it);
            continue;
        }
        ++it;
    }
    if (removed)
        emit statusesChanged();
}
