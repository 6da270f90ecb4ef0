#pragma once
// Every back-end object of the workbench, created once in one fixed order and kept until the
// process ends; none owns another, collaborators are handed over by pointer. The members are
// declared in creation order, so an orderly end destroys them in reverse. The connections
// between them are made at fixed points of the creation (BackendWiring.cpp).
#include "startup/WiringHandlers.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class AppSettings;
class AppShutdownController;
class AudioSettingsController;
class DeviceActionsController;
class DeviceGroupStore;
class DeviceIdentityStore;
class DeviceModel;
class DeviceProfileStore;
class KeyMappingController;
class LocalApiController;
class LocalConfigStore;
class LogController;
class MediaOutputController;
class MirrorCoreBridge;
class PanelController;
class QQmlApplicationEngine;
class QQmlContext;
class ScreenshotController;
class SynchronizedControlController;
class UsbConnectionCoordinator;
class UsbControlController;
class UsbCoreWorker;
class UsbDeviceDiscovery;
class UsbDeviceRecovery;
class UsbDriverInventory;
class UsbDriverManager;
class UsbFirstRunInstallerClient;
class UsbFrameProvider;
class UsbProjectionController;
class UsbProjectionPreflight;
class WindowManagementController;

class BackendGraph {
public:
    BackendGraph();
    ~BackendGraph();
    BackendGraph(const BackendGraph&) = delete;
    BackendGraph& operator=(const BackendGraph&) = delete;

    // From the log controller to the deferred wireless start: everything of the start-up between
    // fixing the log path and publishing the objects. `debuggerRewritten` says whether the
    // command line lost a debugger "block", which the log then records.
    void build(const QString& logPath, bool debuggerRewritten);

    // The names under which the QML reaches the back end, in the order they are set.
    static const QStringList& contextPropertyNames();
    void publish(QQmlContext* context) const;
    // The last connection, made just before the main file loads: a main file whose root object
    // cannot be created ends the event loop with -1.
    void guardMainObject(const QUrl& mainUrl);
    // Every connection made, in order; none is ever undone.
    const QList<QMetaObject::Connection>& connections() const { return connections_; }

    // The two maps the status log records compare against; they start empty.
    wiring::ChangeMap workflowChanges;
    wiring::ChangeMap projectionChanges;

    std::unique_ptr<LogController> logs;
    std::unique_ptr<LocalConfigStore> config;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<DeviceModel> devices;
    std::unique_ptr<DeviceProfileStore> profiles;
    std::unique_ptr<DeviceGroupStore> groups;
    std::unique_ptr<PanelController> panels;
    std::unique_ptr<MirrorCoreBridge> core;
    std::unique_ptr<UsbCoreWorker> worker;
    std::unique_ptr<UsbDriverManager> drivers;
    std::unique_ptr<UsbDriverInventory> driverInventory;
    std::unique_ptr<UsbDeviceDiscovery> discovery;
    std::unique_ptr<DeviceIdentityStore> identities;
    std::unique_ptr<UsbProjectionPreflight> preflight;
    std::unique_ptr<UsbControlController> control;
    std::unique_ptr<SynchronizedControlController> synchronizedControl;
    std::unique_ptr<WindowManagementController> windows;
    std::unique_ptr<DeviceActionsController> deviceActions;
    std::unique_ptr<KeyMappingController> keyMappings;
    std::unique_ptr<MediaOutputController> mediaOutput;
    std::unique_ptr<AudioSettingsController> audioSettings;
    std::unique_ptr<LocalApiController> localApi;
    std::unique_ptr<QQmlApplicationEngine> engine;
    UsbFrameProvider* frames = nullptr; // the engine's once registered
    std::unique_ptr<UsbProjectionController> projection;
    std::unique_ptr<UsbFirstRunInstallerClient> installer;
    std::unique_ptr<UsbDeviceRecovery> recovery;
    std::unique_ptr<UsbConnectionCoordinator> coordinator;
    std::unique_ptr<AppShutdownController> shutdown;
    std::unique_ptr<ScreenshotController> screenshots;

private:
    void keep(const QMetaObject::Connection& connection);
    // The connections, by the point of the creation at which they are made.
    void connectStores();
    void connectSynchronizedControl();
    void connectControlDiagnostics();
    void connectProjection();
    void connectInstaller();
    void connectRecovery();
    void connectAutoControl();
    void connectShutdown();
    void connectWorkflowLog();
    void connectStatusLogs();

    QList<QMetaObject::Connection> connections_;
};
