// The start-up's cross-object connections: the back end's own cooperation (casting routed by the
// device's source, network control for a streaming AirPlay picture, control held back during USB
// transitions, the auto-control switch, re-enumerations announced to discovery, every quit ending
// in the forced quit) and the log records of the workflow objects' status and diagnostic signals.
#include "startup/BackendGraph.h"

#include "control/UsbControlController.h"
#include "devices/DeviceGroupStore.h"
#include "devices/DeviceModel.h"
#include "devices/DeviceProfileStore.h"
#include "devices/UsbDeviceDiscovery.h"
#include "screenshot/ScreenshotController.h"
#include "shell/AppSettings.h"
#include "shell/AppShutdownController.h"
#include "shell/ExitPreparation.h"
#include "shell/LogController.h"
#include "usb/UsbConnectionCoordinator.h"
#include "usb/UsbDeviceRecovery.h"
#include "usb/UsbDriverManager.h"
#include "usb/UsbFirstRunInstallerClient.h"
#include "usb/UsbProjectionController.h"
#include "usb/UsbProjectionPreflight.h"
#include "workbench/SynchronizedControlController.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>

namespace {

// A handler that writes every message of a diagnostic signal under one category.
auto forwardTo(LogController* logs, const QString& category)
{
    return [logs, category](const QString& message) { logs->record(category, message); };
}

// A handler that writes the sender's current status text on every emission.
template <typename Sender>
auto statusOf(LogController* logs, Sender* sender, const QString& category)
{
    return [logs, sender, category] { logs->record(category, sender->status()); };
}

} // namespace

void BackendGraph::keep(const QMetaObject::Connection& connection)
{
    connections_.append(connection);
}

void BackendGraph::guardMainObject(const QUrl& mainUrl)
{
    keep(QObject::connect(
        engine.get(), &QQmlApplicationEngine::objectCreated, QCoreApplication::instance(),
        [mainUrl](QObject* object, const QUrl& url) {
            if (object == nullptr && url == mainUrl) {
                qWarning("QML root object creation failed: %s", url.toString().toLocal8Bit().constData());
                QCoreApplication::exit(-1);
            }
        },
        Qt::QueuedConnection));
}

void BackendGraph::connectStores()
{
    keep(QObject::connect(profiles.get(), &DeviceProfileStore::profilesChanged, devices.get(), &DeviceModel::refreshProfiles));
    keep(QObject::connect(groups.get(), &DeviceGroupStore::changed, devices.get(), &DeviceModel::refreshGroups));
}

void BackendGraph::connectSynchronizedControl()
{
    keep(QObject::connect(synchronizedControl.get(), &SynchronizedControlController::diagnostic, logs.get(),
                     forwardTo(logs.get(), QStringLiteral("同步控制"))));
}

void BackendGraph::connectControlDiagnostics()
{
    LogController* const log = logs.get();
    keep(QObject::connect(control.get(), &UsbControlController::diagnostic, log,
                     [log](const QString& deviceId, const QString& message) {
                         log->record(QStringLiteral("控制诊断 %1").arg(deviceId), message);
                     }));
}

void BackendGraph::connectProjection()
{
    DeviceModel* const model = devices.get();
    UsbControlController* const controller = control.get();
    UsbProjectionController* const projector = projection.get();

    // Queued: the control controller finishes storing the identity before the others retry.
    keep(QObject::connect(
        controller, &UsbControlController::wirelessIdentityRecorded, projector,
        [model, controller, projector](const QString& recordedId) {
            const auto retries = wiring::wirelessRetries(
                model->devices(), recordedId, [controller](const QString& id) { return controller->stateFor(id); },
                [projector](const QString& id) { return projector->wirelessControlPeer(id); });
            for (const wiring::WirelessRetry& retry : retries)
                controller->connectWirelessProjection(retry.id, retry.peer);
        },
        Qt::QueuedConnection));
    keep(QObject::connect(projector, &UsbProjectionController::wirelessProjectionStarted, controller,
                     [controller, projector](const QString& id) {
                         controller->connectWirelessProjection(id, projector->wirelessControlPeer(id));
                     }));
    keep(QObject::connect(projector, &UsbProjectionController::wirelessProjectionEnded, controller,
                     &UsbControlController::stopFor));
    keep(QObject::connect(projector, &UsbProjectionController::connectionStateChanged, controller,
                     [controller, projector] { controller->setUsbTransitionBlocked(projector->starting()); }));
}

void BackendGraph::connectInstaller()
{
    keep(QObject::connect(installer.get(), &UsbFirstRunInstallerClient::diagnostic, logs.get(),
                     forwardTo(logs.get(), QStringLiteral("驱动安装管道"))));
}

void BackendGraph::connectRecovery()
{
    keep(QObject::connect(projection.get(), &UsbProjectionController::usbTransitionStarted, discovery.get(),
                     &UsbDeviceDiscovery::expectReenumeration));
    keep(QObject::connect(projection.get(), &UsbProjectionController::usbTransitionFinished, discovery.get(),
                     &UsbDeviceDiscovery::finishReenumeration));
    keep(QObject::connect(recovery.get(), &UsbDeviceRecovery::usbTransitionStarted, discovery.get(),
                     &UsbDeviceDiscovery::expectReenumeration));
    keep(QObject::connect(recovery.get(), &UsbDeviceRecovery::diagnostic, logs.get(),
                     forwardTo(logs.get(), QStringLiteral("USB 重连诊断"))));
}

void BackendGraph::connectAutoControl()
{
    AppSettings* const appSettings = settings.get();
    UsbConnectionCoordinator* const workflow = coordinator.get();
    keep(QObject::connect(appSettings, &AppSettings::autoUsbControlChanged, workflow,
                     [appSettings, workflow] { workflow->setControlEnabled(appSettings->autoUsbControl()); }));
}

void BackendGraph::connectShutdown()
{
    const QString category = QStringLiteral("退出诊断");
    keep(QObject::connect(shutdown.get(), &AppShutdownController::diagnostic, logs.get(), forwardTo(logs.get(), category)));
    // The forced quit skips every destructor: what must survive it is put on disk first.
    shutdown->setExitPreparation(persistBeforeExit(config.get(), logs.get(), category));
    keep(QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, shutdown.get(),
                     &AppShutdownController::forceQuit));
}

void BackendGraph::connectWorkflowLog()
{
    LogController* const log = logs.get();
    UsbConnectionCoordinator* const workflow = coordinator.get();
    UsbControlController* const controller = control.get();
    wiring::ChangeMap* const changes = &workflowChanges;
    keep(QObject::connect(workflow, &UsbConnectionCoordinator::statusesChanged, log, [log, workflow, controller, changes] {
        for (const auto& [id, value] : changes->changes(workflow->statuses())) {
            const QVariantMap status = value.toMap();
            log->record(QStringLiteral("自动连接 %1").arg(id), status.value(QStringLiteral("message")).toString());
            log->record(QStringLiteral("连接判定 %1").arg(id), wiring::decisionLine(status, controller->stateFor(id)));
        }
    }));
}

void BackendGraph::connectStatusLogs()
{
    LogController* const log = logs.get();
    keep(QObject::connect(discovery.get(), &UsbDeviceDiscovery::statusChanged, log,
                     statusOf(log, discovery.get(), QStringLiteral("设备发现"))));
    keep(QObject::connect(discovery.get(), &UsbDeviceDiscovery::diagnostic, log, forwardTo(log, QStringLiteral("USB 插拔"))));
    keep(QObject::connect(preflight.get(), &UsbProjectionPreflight::statusChanged, log,
                     statusOf(log, preflight.get(), QStringLiteral("投屏检查"))));
    keep(QObject::connect(drivers.get(), &UsbDriverManager::statusChanged, log,
                     statusOf(log, drivers.get(), QStringLiteral("驱动"))));

    UsbProjectionController* const projector = projection.get();
    wiring::ChangeMap* const changes = &projectionChanges;
    keep(QObject::connect(projector, &UsbProjectionController::statusesChanged, log, [log, projector, changes] {
        for (const auto& [id, value] : changes->changes(projector->statuses()))
            log->record(QStringLiteral("设备 %1").arg(id), value.toString());
    }));

    ScreenshotController* const shots = screenshots.get();
    keep(QObject::connect(shots, &ScreenshotController::resultsChanged, log, [log, shots] {
        for (const QVariant& entry : shots->results()) {
            const QVariantMap result = entry.toMap();
            log->record(QStringLiteral("截图 %1").arg(result.value(QStringLiteral("id")).toString()),
                        result.value(QStringLiteral("message")).toString());
        }
    }));

    DeviceModel* const model = devices.get();
    UsbConnectionCoordinator* const workflow = coordinator.get();
    keep(QObject::connect(model, &DeviceModel::castingRequested, workflow, [model, projector, workflow](const QString& id) {
        if (wiring::routeCasting(model->deviceById(id)) == wiring::CastingRoute::Projection)
            projector->start(id);
        else
            workflow->retry(id);
    }));
}
