#include "startup/BackendGraph.h"

#include "control/UsbControlController.h"
#include "devices/DeviceGroupStore.h"
#include "devices/DeviceIdentityStore.h"
#include "devices/DeviceModel.h"
#include "devices/DeviceProfileStore.h"
#include "devices/MirrorCoreBridge.h"
#include "devices/UsbCoreWorker.h"
#include "devices/UsbDeviceDiscovery.h"
#include "localapi/LocalApiController.h"
#include "screenshot/ScreenshotController.h"
#include "shell/AppSettings.h"
#include "shell/AppShutdownController.h"
#include "shell/ExitPreparation.h"
#include "shell/LocalConfigStore.h"
#include "shell/LogController.h"
#include "shell/PanelController.h"
#include "usb/AutoPlayGuard.h"
#include "usb/UsbConnectionCoordinator.h"
#include "usb/UsbDeviceRecovery.h"
#include "usb/UsbDriverInventory.h"
#include "usb/UsbDriverManager.h"
#include "usb/UsbFirstRunInstallerClient.h"
#include "usb/UsbFrameProvider.h"
#include "usb/UsbProjectionController.h"
#include "usb/UsbProjectionPreflight.h"
#include "workbench/AudioSettingsController.h"
#include "workbench/DeviceActionsController.h"
#include "workbench/KeyMappingController.h"
#include "workbench/MediaOutputController.h"
#include "workbench/SynchronizedControlController.h"
#include "workbench/WindowManagementController.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTimer>

namespace {

const QString programCategory = QStringLiteral("程序");
const QString usbCategory = QStringLiteral("USB");

} // namespace

BackendGraph::BackendGraph() = default;

// Members go in reverse order of declaration, which is the reverse of creation.
BackendGraph::~BackendGraph() = default;

void BackendGraph::build(const QString& logPath, bool debuggerRewritten)
{
    logs = std::make_unique<LogController>(logPath);
    if (debuggerRewritten)
        logs->record(programCategory, QStringLiteral("已移除 QML 调试参数中的 block，启动不再等待调试器连接"));
    QString autoPlayError;
    if (AutoPlayGuard::disablePortableDeviceAutoPlay(&autoPlayError))
        logs->record(usbCategory, QStringLiteral("便携设备自动播放已关闭，连接手机不再自动打开文件夹"));
    else
        logs->record(usbCategory, autoPlayError);

    config = std::make_unique<LocalConfigStore>();
    settings = std::make_unique<AppSettings>(config.get());
    devices = std::make_unique<DeviceModel>();
    profiles = std::make_unique<DeviceProfileStore>(config.get(), devices.get());
    groups = std::make_unique<DeviceGroupStore>(config.get(), devices.get());
    devices->setProfileStore(profiles.get());
    devices->setGroupStore(groups.get());
    connectStores();
    panels = std::make_unique<PanelController>();

    core = std::make_unique<MirrorCoreBridge>();
    worker = std::make_unique<UsbCoreWorker>(core.get());
    logs->setCore(core.get());
    logs->record(programCategory, core->isLoaded() ? QStringLiteral("投屏核心已加载") : core->loadError());

    drivers = std::make_unique<UsbDriverManager>(worker.get());
    driverInventory = std::make_unique<UsbDriverInventory>();
    discovery = std::make_unique<UsbDeviceDiscovery>(worker.get(), devices.get());
    identities = std::make_unique<DeviceIdentityStore>(config.get());
    discovery->setIdentityStore(identities.get());

    preflight = std::make_unique<UsbProjectionPreflight>(worker.get(), devices.get(), drivers.get());
    control = std::make_unique<UsbControlController>(devices.get(), preflight.get(), config.get());
    synchronizedControl = std::make_unique<SynchronizedControlController>(devices.get(), control.get());
    connectSynchronizedControl();

    windows = std::make_unique<WindowManagementController>(settings.get(), devices.get(), config.get(), logs.get());
    deviceActions = std::make_unique<DeviceActionsController>(devices.get(), control.get(), logs.get());
    keyMappings = std::make_unique<KeyMappingController>(devices.get(), control.get(), config.get(), logs.get());
    keyMappings->setPanelRegistry(panels.get());
    mediaOutput = std::make_unique<MediaOutputController>(config.get(), logs.get());
    audioSettings = std::make_unique<AudioSettingsController>(config.get(), logs.get());
    localApi = std::make_unique<LocalApiController>(config.get(), logs.get());
    connectControlDiagnostics();

    engine = std::make_unique<QQmlApplicationEngine>();
    // Where the compiled-in module lives; Qt 6.4 does not look there by itself.
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    frames = new UsbFrameProvider();
    engine->addImageProvider(QStringLiteral("usbframe"), frames);

    projection = std::make_unique<UsbProjectionController>(core.get(), devices.get(), frames);
    projection->setIdentityStore(identities.get());
    UsbControlController* const controlController = control.get();
    projection->setVerifiedPeerLookup(
        [controlController](const QString& id) { return controlController->verifiedWirelessPeer(id); });
    connectProjection();

    audioSettings->bind(projection.get());
    mediaOutput->bind(devices.get(), frames, projection.get(), audioSettings.get());
    localApi->bind(devices.get(), control.get(), frames, projection.get());

    installer = std::make_unique<UsbFirstRunInstallerClient>();
    connectInstaller();
    recovery = std::make_unique<UsbDeviceRecovery>();
    connectRecovery();

    coordinator = std::make_unique<UsbConnectionCoordinator>(devices.get(), drivers.get(), preflight.get(),
                                                             projection.get(), control.get(), installer.get(),
                                                             recovery.get());
    coordinator->setControlEnabled(settings->autoUsbControl());
    connectAutoControl();

    shutdown = std::make_unique<AppShutdownController>();
    connectShutdown();
    connectWorkflowLog();

    screenshots = std::make_unique<ScreenshotController>(devices.get(), frames, projection.get(), config.get());
    discovery->setProjectionController(projection.get());
    connectStatusLogs();

    // On the first turn of the event loop, after the main QML has been loaded.
    QTimer::singleShot(0, projection.get(), &UsbProjectionController::startWirelessReceiver);
}

const QStringList& BackendGraph::contextPropertyNames()
{
    static const QStringList names{
        QStringLiteral("settingsBackend"),           QStringLiteral("devicesBackend"),
        QStringLiteral("deviceProfilesBackend"),     QStringLiteral("appShutdownBackend"),
        QStringLiteral("deviceGroupsBackend"),       QStringLiteral("panelsBackend"),
        QStringLiteral("windowManagementBackend"),   QStringLiteral("deviceActionsBackend"),
        QStringLiteral("keyMappingsBackend"),        QStringLiteral("mediaOutputBackend"),
        QStringLiteral("audioSettingsBackend"),      QStringLiteral("localApiBackend"),
        QStringLiteral("usbDiscoveryBackend"),       QStringLiteral("usbDriversBackend"),
        QStringLiteral("usbDriverInventoryBackend"), QStringLiteral("usbPreflightBackend"),
        QStringLiteral("usbControlBackend"),         QStringLiteral("synchronizedControlBackend"),
        QStringLiteral("usbProjectionBackend"),      QStringLiteral("usbWorkflowBackend"),
        QStringLiteral("screenshotBackend"),         QStringLiteral("localConfigBackend"),
        QStringLiteral("logsBackend"),
    };
    return names;
}

void BackendGraph::publish(QQmlContext* context) const
{
    QObject* const objects[] = {
        settings.get(),       devices.get(),         profiles.get(),      shutdown.get(),
        groups.get(),         panels.get(),          windows.get(),       deviceActions.get(),
        keyMappings.get(),    mediaOutput.get(),     audioSettings.get(), localApi.get(),
        discovery.get(),      drivers.get(),         driverInventory.get(), preflight.get(),
        control.get(),        synchronizedControl.get(), projection.get(), coordinator.get(),
        screenshots.get(),    config.get(),          logs.get(),
    };
    static_assert(std::size(objects) == 23);
    const QStringList& names = contextPropertyNames();
    for (qsizetype i = 0; i < names.size(); ++i)
        context->setContextProperty(names.at(i), objects[i]);
}
