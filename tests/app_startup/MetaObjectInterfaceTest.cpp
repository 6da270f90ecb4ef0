// The meta-object interface the QML reaches the back end through: for every class, its own
// properties (name, type, access, change signal), then its signals and invokable operations in
// declaration order with their parameter types and names, results and constness. The table is
// the interface; each class must match it.
#include "control/UsbControlController.h"
#include "control/UsbControlSession.h"
#include "devices/DeviceGroupStore.h"
#include "devices/DeviceListModel.h"
#include "devices/DeviceModel.h"
#include "devices/DeviceProfileStore.h"
#include "devices/UsbCoreWorker.h"
#include "devices/UsbDeviceDiscovery.h"
#include "localapi/LocalApiController.h"
#include "screenshot/ScreenshotController.h"
#include "shell/AppSettings.h"
#include "shell/AppShutdownController.h"
#include "shell/LocalConfigStore.h"
#include "shell/LogController.h"
#include "shell/PanelController.h"
#include "usb/UsbConnectionCoordinator.h"
#include "usb/UsbDeviceRecovery.h"
#include "usb/UsbDriverInventory.h"
#include "usb/UsbDriverManager.h"
#include "usb/UsbFirstRunInstallerClient.h"
#include "usb/UsbProjectionController.h"
#include "usb/UsbProjectionPreflight.h"
#include "workbench/AudioSettingsController.h"
#include "workbench/DeviceActionsController.h"
#include "workbench/KeyMappingController.h"
#include "workbench/MediaOutputController.h"
#include "workbench/SynchronizedControlController.h"
#include "workbench/WindowManagementController.h"

#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QTest>

#include <initializer_list>
#include <utility>
#include <vector>

namespace {

enum class Kind { Signal, Operation };

struct Property {
    const char* name;
    const char* type;
    bool writable;
    const char* notify; // empty: constant
};

struct Method {
    Kind kind;
    bool isConst;
    const char* name;
    std::vector<const char*> parameterTypes;
    std::vector<const char*> parameterNames;
    const char* result;
};

struct Interface {
    const char* className;
    const char* contextProperty; // empty: not published
    const QMetaObject* metaObject;
    std::vector<Property> properties;
    std::vector<Method> methods;
};

// clang-format off
const Interface interfaces[] = {
    {"LocalConfigStore", "localConfigBackend", &LocalConfigStore::staticMetaObject,
     {{"filePath", "QString", false, ""},
     {"error", "QString", false, "errorChanged"}},
     {{Kind::Signal, false, "errorChanged", {}, {}, "void"}}},
    {"AppSettings", "settingsBackend", &AppSettings::staticMetaObject,
     {{"darkMode", "bool", true, "darkModeChanged"},
     {"autoUsbControl", "bool", true, "autoUsbControlChanged"},
     {"sidebarVisible", "bool", true, "sidebarVisibleChanged"},
     {"independentVisible", "bool", true, "independentVisibleChanged"},
     {"framelessPreview", "bool", true, "framelessPreviewChanged"},
     {"independentSize", "int", true, "independentSizeChanged"},
     {"groupSize", "int", true, "groupSizeChanged"},
     {"independentQuality", "int", true, "independentQualityChanged"},
     {"groupQuality", "int", true, "groupQualityChanged"}},
     {{Kind::Signal, false, "autoUsbControlChanged", {}, {}, "void"},
     {Kind::Signal, false, "darkModeChanged", {}, {}, "void"},
     {Kind::Signal, false, "sidebarVisibleChanged", {}, {}, "void"},
     {Kind::Signal, false, "independentVisibleChanged", {}, {}, "void"},
     {Kind::Signal, false, "framelessPreviewChanged", {}, {}, "void"},
     {Kind::Signal, false, "independentSizeChanged", {}, {}, "void"},
     {Kind::Signal, false, "groupSizeChanged", {}, {}, "void"},
     {Kind::Signal, false, "independentQualityChanged", {}, {}, "void"},
     {Kind::Signal, false, "groupQualityChanged", {}, {}, "void"}}},
    {"LogController", "logsBackend", &LogController::staticMetaObject,
     {{"filePath", "QString", false, ""},
     {"text", "QString", false, "textChanged"}},
     {{Kind::Signal, false, "textChanged", {}, {}, "void"},
     {Kind::Operation, false, "refresh", {}, {}, "void"},
     {Kind::Operation, true, "copyPath", {}, {}, "void"}}},
    {"PanelController", "panelsBackend", &PanelController::staticMetaObject,
     {{"currentPanel", "QString", false, "currentPanelChanged"}},
     {{Kind::Signal, false, "currentPanelChanged", {}, {}, "void"},
     {Kind::Operation, false, "open", {"QString"}, {"name"}, "void"},
     {Kind::Operation, false, "close", {}, {}, "void"},
     {Kind::Operation, true, "title", {"QString"}, {"name"}, "QString"},
     {Kind::Operation, true, "description", {"QString"}, {"name"}, "QString"}}},
    {"AppShutdownController", "appShutdownBackend", &AppShutdownController::staticMetaObject,
     {{"shuttingDown", "bool", false, "changed"},
     {"status", "QString", false, "changed"}},
     {{Kind::Signal, false, "changed", {}, {}, "void"},
     {Kind::Signal, false, "diagnostic", {"QString"}, {"message"}, "void"},
     {Kind::Signal, false, "finished", {}, {}, "void"},
     {Kind::Operation, false, "requestQuit", {}, {}, "void"},
     {Kind::Operation, false, "forceQuit", {}, {}, "void"}}},
    {"DeviceModel", "devicesBackend", &DeviceModel::staticMetaObject,
     {{"devices", "QVariantList", false, "devicesChanged"},
     {"visibleDevices", "QVariantList", false, "visibleDevicesChanged"},
     {"filterMode", "QString", true, "visibleDevicesChanged"},
     {"groupFilter", "QString", true, "visibleDevicesChanged"},
     {"searchText", "QString", true, "visibleDevicesChanged"},
     {"selectedIds", "QStringList", false, "selectedIdsChanged"},
     {"activeId", "QString", true, "activeIdChanged"},
     {"previewRotations", "QVariantMap", false, "previewRotationsChanged"},
     {"independentRotations", "QVariantMap", false, "independentRotationsChanged"},
     {"connectedCount", "int", false, "devicesChanged"},
     {"castingCount", "int", false, "devicesChanged"},
     {"readyCount", "int", false, "devicesChanged"},
     {"visibleModel", "QAbstractItemModel*", false, ""}},
     {{Kind::Signal, false, "castingRequested", {"QString"}, {"id"}, "void"},
     {Kind::Signal, false, "devicesChanged", {}, {}, "void"},
     {Kind::Signal, false, "visibleDevicesChanged", {}, {}, "void"},
     {Kind::Signal, false, "selectedIdsChanged", {}, {}, "void"},
     {Kind::Signal, false, "activeIdChanged", {}, {}, "void"},
     {Kind::Signal, false, "previewRotationsChanged", {}, {}, "void"},
     {Kind::Signal, false, "independentRotationsChanged", {}, {}, "void"},
     {Kind::Operation, true, "deviceById", {"QString"}, {"id"}, "QVariantMap"},
     {Kind::Operation, true, "countForGroup", {"QString"}, {"group"}, "int"},
     {Kind::Operation, true, "devicesForGroup", {"QString"}, {"group"}, "QVariantList"},
     {Kind::Operation, true, "selectedCountForGroup", {"QString"}, {"group"}, "int"},
     {Kind::Operation, false, "toggleGroupSelection", {"QString"}, {"group"}, "void"},
     {Kind::Operation, false, "startCasting", {"QString"}, {"id"}, "void"},
     {Kind::Operation, false, "retryCasting", {"QString"}, {"id"}, "void"},
     {Kind::Operation, false, "toggleSelection", {"QString", "bool"}, {"id", "additive"}, "void"},
     {Kind::Operation, false, "setSelection", {"QStringList"}, {"ids"}, "void"},
     {Kind::Operation, false, "selectVisible", {}, {}, "void"},
     {Kind::Operation, false, "clearSelection", {}, {}, "void"},
     {Kind::Operation, false, "rotatePreview", {}, {}, "void"},
     {Kind::Operation, false, "rotatePreviewFor", {"QString"}, {"id"}, "void"},
     {Kind::Operation, false, "rotateIndependent", {}, {}, "void"},
     {Kind::Operation, false, "rotateIndependentFor", {"QString"}, {"id"}, "void"},
     {Kind::Operation, false, "setGroupForDevice", {"QString", "QString"}, {"id", "group"}, "void"}}},
    {"DeviceListModel", "", &DeviceListModel::staticMetaObject,
     {},
     {}},
    {"DeviceProfileStore", "deviceProfilesBackend", &DeviceProfileStore::staticMetaObject,
     {},
     {{Kind::Signal, false, "profilesChanged", {}, {}, "void"},
     {Kind::Operation, true, "profileFor", {"QString"}, {"deviceId"}, "QVariantMap"},
     {Kind::Operation, false, "save", {"QString", "QString", "QString", "QString"}, {"deviceId", "alias", "projectionSource", "controlSource"}, "QString"}}},
    {"DeviceGroupStore", "deviceGroupsBackend", &DeviceGroupStore::staticMetaObject,
     {{"names", "QStringList", false, "changed"}},
     {{Kind::Signal, false, "changed", {}, {}, "void"},
     {Kind::Operation, false, "create", {"QString"}, {"name"}, "QString"},
     {Kind::Operation, false, "rename", {"QString", "QString"}, {"oldName", "newName"}, "QString"},
     {Kind::Operation, false, "remove", {"QString"}, {"name"}, "QString"},
     {Kind::Operation, false, "assign", {"QStringList", "QString"}, {"deviceIds", "group"}, "QString"},
     {Kind::Operation, true, "sortedByName", {"QStringList"}, {"names"}, "QStringList"}}},
    {"UsbCoreWorker", "", &UsbCoreWorker::staticMetaObject,
     {},
     {{Kind::Signal, false, "deviceScanFinished", {"qulonglong", "int", "QVariantList", "QVariantList"}, {"requestId", "result", "devices", "physicalPhones"}, "void"},
     {Kind::Signal, false, "physicalPhonesChanged", {"QVariantList"}, {"physicalPhones"}, "void"},
     {Kind::Signal, false, "physicalScanSummaryChanged", {"int", "int", "int"}, {"pnpCandidates", "hubDisconnected", "hubUnknown"}, "void"},
     {Kind::Signal, false, "environmentCheckFinished", {"qulonglong", "QVariantMap"}, {"requestId", "result"}, "void"},
     {Kind::Signal, false, "libusbCheckFinished", {"qulonglong", "QString", "int", "bool"}, {"requestId", "deviceId", "result", "available"}, "void"}}},
    {"UsbDeviceDiscovery", "usbDiscoveryBackend", &UsbDeviceDiscovery::staticMetaObject,
     {{"status", "QString", false, "statusChanged"}},
     {{Kind::Signal, false, "statusChanged", {}, {}, "void"},
     {Kind::Signal, false, "diagnostic", {"QString"}, {"message"}, "void"},
     {Kind::Operation, false, "refresh", {}, {}, "void"}}},
    {"UsbDriverManager", "usbDriversBackend", &UsbDriverManager::staticMetaObject,
     {{"status", "QString", false, "statusChanged"},
     {"serviceReady", "bool", false, "statusChanged"}},
     {{Kind::Signal, false, "statusChanged", {}, {}, "void"},
     {Kind::Operation, false, "refresh", {}, {}, "void"},
     {Kind::Operation, false, "openManager", {}, {}, "bool"},
     {Kind::Operation, false, "openManagerFor", {"QString"}, {"udid"}, "bool"}}},
    {"UsbDriverInventory", "usbDriverInventoryBackend", &UsbDriverInventory::staticMetaObject,
     {{"entries", "QVariantList", false, "entriesChanged"},
     {"installedCount", "int", false, "entriesChanged"}},
     {{Kind::Signal, false, "entriesChanged", {}, {}, "void"},
     {Kind::Operation, false, "refresh", {}, {}, "void"}}},
    {"UsbProjectionPreflight", "usbPreflightBackend", &UsbProjectionPreflight::staticMetaObject,
     {{"status", "QString", false, "statusChanged"},
     {"ready", "bool", false, "statusChanged"},
     {"driverManagerRequired", "bool", false, "statusChanged"},
     {"checkedDeviceId", "QString", false, "statusChanged"},
     {"results", "QVariantMap", false, "statusChanged"}},
     {{Kind::Signal, false, "statusChanged", {}, {}, "void"},
     {Kind::Signal, false, "resultChanged", {}, {}, "void"},
     {Kind::Operation, false, "check", {"QString"}, {"deviceId"}, "void"},
     {Kind::Operation, true, "statusFor", {"QString"}, {"deviceId"}, "QString"},
     {Kind::Operation, true, "readyFor", {"QString"}, {"deviceId"}, "bool"},
     {Kind::Operation, true, "driverSetupRequiredFor", {"QString"}, {"deviceId"}, "bool"},
     {Kind::Operation, true, "driverManagerRequiredFor", {"QString"}, {"deviceId"}, "bool"}}},
    {"UsbFirstRunInstallerClient", "", &UsbFirstRunInstallerClient::staticMetaObject,
     {},
     {{Kind::Signal, false, "diagnostic", {"QString"}, {"message"}, "void"},
     {Kind::Signal, false, "stageChanged", {"QString", "QString", "QString"}, {"serial", "stage", "detail"}, "void"},
     {Kind::Signal, false, "finished", {"QString", "QString", "QString"}, {"serial", "stage", "detail"}, "void"}}},
    {"UsbDeviceRecovery", "", &UsbDeviceRecovery::staticMetaObject,
     {},
     {{Kind::Signal, false, "usbTransitionStarted", {"QString"}, {"serial"}, "void"},
     {Kind::Signal, false, "diagnostic", {"QString"}, {"message"}, "void"},
     {Kind::Signal, false, "finished", {"QString", "QString", "QString"}, {"serial", "outcome", "detail"}, "void"}}},
    {"UsbProjectionController", "usbProjectionBackend", &UsbProjectionController::staticMetaObject,
     {{"wirelessStatus", "QString", false, "wirelessStatusChanged"},
     {"frameVersions", "QVariantMap", false, "frameVersionsChanged"},
     {"statuses", "QVariantMap", false, "statusesChanged"}},
     {{Kind::Signal, false, "wirelessStatusChanged", {}, {}, "void"},
     {Kind::Signal, false, "wirelessProjectionStarted", {"QString"}, {"id"}, "void"},
     {Kind::Signal, false, "wirelessProjectionEnded", {"QString"}, {"id"}, "void"},
     {Kind::Signal, false, "frameVersionsChanged", {}, {}, "void"},
     {Kind::Signal, false, "statusesChanged", {}, {}, "void"},
     {Kind::Signal, false, "connectionStateChanged", {}, {}, "void"},
     {Kind::Signal, false, "usbTransitionStarted", {"QString"}, {"serial"}, "void"},
     {Kind::Signal, false, "usbTransitionFinished", {"QString"}, {"serial"}, "void"},
     {Kind::Operation, false, "start", {"QString"}, {"deviceId"}, "void"},
     {Kind::Operation, false, "stop", {"QString"}, {"deviceId"}, "void"},
     {Kind::Operation, true, "active", {"QString"}, {"deviceId"}, "bool"},
     {Kind::Operation, false, "startWirelessReceiver", {}, {}, "void"},
     {Kind::Operation, true, "wirelessControlPeer", {"QString"}, {"id"}, "QString"}}},
    {"UsbConnectionCoordinator", "usbWorkflowBackend", &UsbConnectionCoordinator::staticMetaObject,
     {{"statuses", "QVariantMap", false, "statusesChanged"}},
     {{Kind::Signal, false, "statusesChanged", {}, {}, "void"},
     {Kind::Operation, false, "retry", {"QString"}, {"id"}, "void"},
     {Kind::Operation, false, "stop", {"QString"}, {"id"}, "void"}}},
    {"UsbControlController", "usbControlBackend", &UsbControlController::staticMetaObject,
     {{"status", "QString", false, "changed"},
     {"deviceId", "QString", false, "changed"},
     {"setupState", "QString", false, "changed"},
     {"setupCode", "QString", false, "changed"},
     {"developerModeState", "QString", false, "changed"},
     {"busy", "bool", false, "changed"},
     {"ready", "bool", false, "changed"},
     {"active", "bool", false, "changed"},
     {"runtimeReady", "bool", false, "changed"},
     {"iosUnsupported", "bool", false, "changed"},
     {"iosVersion", "QString", false, "changed"},
     {"states", "QVariantMap", false, "changed"}},
     {{Kind::Signal, false, "wirelessIdentityRecorded", {"QString"}, {"id"}, "void"},
     {Kind::Signal, false, "changed", {}, {}, "void"},
     {Kind::Signal, false, "diagnostic", {"QString", "QString"}, {"deviceId", "message"}, "void"},
     {Kind::Signal, false, "textResult", {"QString", "QString", "bool", "QString"}, {"id", "requestId", "success", "code"}, "void"},
     {Kind::Operation, true, "readyFor", {"QString"}, {"id"}, "bool"},
     {Kind::Operation, true, "stateFor", {"QString"}, {"id"}, "QVariantMap"},
     {Kind::Operation, false, "inspect", {"QString"}, {"id"}, "void"},
     {Kind::Operation, false, "connectWirelessProjection", {"QString", "QString"}, {"id", "peer"}, "void"},
     {Kind::Operation, false, "configureWireless", {"QString", "QString", "bool"}, {"id", "udid", "enableWifiSync"}, "bool"},
     {Kind::Operation, false, "connectDevice", {"QString"}, {"id"}, "void"},
     {Kind::Operation, false, "stop", {}, {}, "void"},
     {Kind::Operation, false, "stopFor", {"QString"}, {"id"}, "void"},
     {Kind::Operation, false, "touch", {"QString", "QString", "double", "double"}, {"id", "action", "x", "y"}, "void"},
     {Kind::Operation, false, "sendText", {"QString", "QString", "QString"}, {"id", "text", "requestId"}, "bool"}}},
    {"UsbControlSession", "", &UsbControlSession::staticMetaObject,
     {{"status", "QString", false, "changed"},
     {"deviceId", "QString", false, "changed"},
     {"setupState", "QString", false, "changed"},
     {"setupCode", "QString", false, "changed"},
     {"developerModeState", "QString", false, "changed"},
     {"busy", "bool", false, "changed"},
     {"ready", "bool", false, "changed"},
     {"active", "bool", false, "changed"},
     {"runtimeReady", "bool", false, "changed"}},
     {{Kind::Signal, false, "wirelessIdentityVerified", {"QString", "QString", "QString"}, {"id", "udid", "peer"}, "void"},
     {Kind::Signal, false, "wirelessTransportLost", {"QString"}, {"id"}, "void"},
     {Kind::Signal, false, "changed", {}, {}, "void"},
     {Kind::Signal, false, "diagnostic", {"QString", "QString"}, {"deviceId", "message"}, "void"},
     {Kind::Signal, false, "runtimeProbeFinished", {"bool"}, {"passed"}, "void"},
     {Kind::Signal, false, "textResult", {"QString", "bool", "QString"}, {"requestId", "success", "code"}, "void"},
     {Kind::Operation, true, "readyFor", {"QString"}, {"id"}, "bool"},
     {Kind::Operation, false, "inspect", {"QString"}, {"id"}, "void"},
     {Kind::Operation, false, "connectDevice", {"QString"}, {"id"}, "void"},
     {Kind::Operation, false, "stop", {}, {}, "void"},
     {Kind::Operation, false, "touch", {"QString", "QString", "double", "double"}, {"id", "action", "x", "y"}, "void"}}},
    {"SynchronizedControlController", "synchronizedControlBackend", &SynchronizedControlController::staticMetaObject,
     {{"enabled", "bool", true, "changed"},
     {"canEnable", "bool", false, "changed"},
     {"selectedCount", "int", false, "changed"},
     {"readyCount", "int", false, "changed"},
     {"status", "QString", false, "changed"},
     {"lastSourceId", "QString", false, "changed"},
     {"lastTargetIds", "QStringList", false, "changed"},
     {"lastMessage", "QString", false, "changed"}},
     {{Kind::Signal, false, "changed", {}, {}, "void"},
     {Kind::Signal, false, "diagnostic", {"QString"}, {"message"}, "void"},
     {Kind::Operation, false, "touch", {"QString", "QString", "double", "double"}, {"source", "action", "x", "y"}, "void"},
     {Kind::Operation, false, "cancel", {}, {}, "void"}}},
    {"WindowManagementController", "windowManagementBackend", &WindowManagementController::staticMetaObject,
     {{"openDeviceIds", "QStringList", false, "changed"},
     {"onlineCount", "int", false, "changed"},
     {"previewOpen", "bool", false, "changed"},
     {"windowCount", "int", false, "changed"},
     {"targetLabel", "QString", false, "changed"},
     {"framelessPreview", "bool", true, "changed"},
     {"alwaysOnTop", "bool", true, "changed"},
     {"floatAboveWorkbench", "bool", true, "changed"},
     {"status", "QString", false, "changed"}},
     {{Kind::Signal, false, "changed", {}, {}, "void"},
     {Kind::Signal, false, "centerPreviewRequested", {}, {}, "void"},
     {Kind::Operation, false, "openWindow", {"QString"}, {"id"}, "void"},
     {Kind::Operation, false, "closeWindow", {"QString"}, {"id"}, "void"},
     {Kind::Operation, false, "openSelected", {}, {}, "void"},
     {Kind::Operation, false, "openAll", {}, {}, "void"},
     {Kind::Operation, false, "closeAll", {}, {}, "void"},
     {Kind::Operation, false, "rotateAll", {}, {}, "void"},
     {Kind::Operation, false, "tileAll", {}, {}, "void"},
     {Kind::Operation, false, "raiseAll", {}, {}, "void"},
     {Kind::Operation, false, "registerWindow", {"QString", "QWindow*"}, {"id", "window"}, "void"},
     {Kind::Operation, false, "setWorkbenchWindow", {"QWindow*"}, {"window"}, "void"},
     {Kind::Operation, false, "openPreview", {}, {}, "void"},
     {Kind::Operation, false, "closePreview", {}, {}, "void"},
     {Kind::Operation, false, "togglePreview", {}, {}, "void"},
     {Kind::Operation, false, "rotatePreview", {}, {}, "void"},
     {Kind::Operation, false, "centerPreview", {}, {}, "void"}}},
    {"DeviceActionsController", "deviceActionsBackend", &DeviceActionsController::staticMetaObject,
     {{"targetIds", "QStringList", false, "changed"},
     {"targets", "QVariantList", false, "changed"},
     {"results", "QVariantList", false, "changed"},
     {"readyCount", "int", false, "changed"},
     {"busy", "bool", false, "changed"},
     {"status", "QString", false, "changed"}},
     {{Kind::Signal, false, "changed", {}, {}, "void"},
     {Kind::Operation, true, "supports", {"QString"}, {"action"}, "bool"},
     {Kind::Operation, false, "execute", {"QString"}, {"action"}, "void"},
     {Kind::Operation, false, "executeFor", {"QString", "QString"}, {"id", "action"}, "void"}}},
    {"KeyMappingController", "keyMappingsBackend", &KeyMappingController::staticMetaObject,
     {{"deviceId", "QString", false, "changed"},
     {"mappings", "QVariantList", false, "changed"},
     {"enabled", "bool", true, "changed"},
     {"status", "QString", false, "changed"}},
     {{Kind::Signal, false, "changed", {}, {}, "void"},
     {Kind::Operation, false, "releaseAll", {}, {}, "void"},
     {Kind::Operation, false, "releaseKeyboard", {"QString"}, {"id"}, "void"},
     {Kind::Operation, false, "saveMapping", {"QVariantMap"}, {"mapping"}, "bool"},
     {Kind::Operation, false, "deleteMapping", {"QString"}, {"key"}, "bool"},
     {Kind::Operation, false, "executeKey", {"QString"}, {"key"}, "bool"},
     {Kind::Operation, false, "pressKey", {"QString"}, {"key"}, "bool"},
     {Kind::Operation, false, "releaseKey", {"QString"}, {"key"}, "void"}}},
    {"MediaOutputController", "mediaOutputBackend", &MediaOutputController::staticMetaObject,
     {{"size", "QString", true, "changed"},
     {"fps", "int", true, "changed"},
     {"bitrate", "int", true, "changed"},
     {"encoder", "QString", true, "changed"},
     {"protocol", "QString", true, "changed"},
     {"streamUrl", "QString", true, "changed"},
     {"serviceAvailable", "bool", false, ""},
     {"recording", "bool", false, "changed"},
     {"streaming", "bool", false, "changed"},
     {"recordingDevice", "QString", false, "changed"},
     {"streamingDevice", "QString", false, "changed"},
     {"pendingRecordings", "QVariantList", false, "changed"},
     {"status", "QString", false, "changed"}},
     {{Kind::Signal, false, "changed", {}, {}, "void"},
     {Kind::Operation, false, "stopRecording", {}, {}, "void"},
     {Kind::Operation, false, "stopStreaming", {}, {}, "void"},
     {Kind::Operation, false, "saveRecording", {"QString", "QUrl"}, {"path", "destination"}, "bool"},
     {Kind::Operation, false, "chooseSaveRecording", {"QString"}, {"path"}, "void"},
     {Kind::Operation, false, "discardRecording", {"QString"}, {"path"}, "void"},
     {Kind::Operation, false, "saveConfiguration", {}, {}, "bool"},
     {Kind::Operation, false, "startRecording", {}, {}, "void"},
     {Kind::Operation, false, "startStreaming", {}, {}, "void"},
     {Kind::Operation, false, "startVirtualCamera", {}, {}, "void"}}},
    {"AudioSettingsController", "audioSettingsBackend", &AudioSettingsController::staticMetaObject,
     {{"microphoneSource", "QString", true, "changed"},
     {"mixMicrophone", "bool", true, "changed"},
     {"serviceAvailable", "bool", false, ""},
     {"muted", "bool", false, "changed"},
     {"status", "QString", false, "changed"}},
     {{Kind::Signal, false, "changed", {}, {}, "void"},
     {Kind::Operation, false, "muteAll", {"bool"}, {"muted"}, "void"}}},
    {"LocalApiController", "localApiBackend", &LocalApiController::staticMetaObject,
     {{"host", "QString", false, ""},
     {"port", "int", true, "changed"},
     {"leaseSeconds", "int", true, "changed"},
     {"enabled", "bool", true, "changed"},
     {"readAllowed", "bool", true, "changed"},
     {"controlAllowed", "bool", true, "changed"},
     {"serviceAvailable", "bool", false, ""},
     {"running", "bool", false, "changed"},
     {"apiKeyHint", "QString", false, "changed"},
     {"status", "QString", false, "changed"}},
     {{Kind::Signal, false, "changed", {}, {}, "void"},
     {Kind::Operation, false, "saveConfiguration", {}, {}, "bool"},
     {Kind::Operation, false, "reclaimControl", {}, {}, "void"}}},
    {"ScreenshotController", "screenshotBackend", &ScreenshotController::staticMetaObject,
     {{"targetIds", "QStringList", false, "targetIdsChanged"},
     {"targetDevices", "QVariantList", false, "targetIdsChanged"},
     {"directory", "QString", true, "directoryChanged"},
     {"results", "QVariantList", false, "resultsChanged"}},
     {{Kind::Signal, false, "targetIdsChanged", {}, {}, "void"},
     {Kind::Signal, false, "directoryChanged", {}, {}, "void"},
     {Kind::Signal, false, "resultsChanged", {}, {}, "void"},
     {Kind::Operation, false, "resetResults", {}, {}, "void"},
     {Kind::Operation, false, "captureSelected", {}, {}, "void"},
     {Kind::Operation, false, "captureFor", {"QString"}, {"id"}, "void"},
     {Kind::Operation, false, "chooseDirectory", {}, {}, "void"},
     {Kind::Operation, false, "openDirectory", {}, {}, "void"}}},
};
// clang-format on

QStringList expectedLines(const Interface& interface)
{
    QStringList lines;
    for (const Property& property : interface.properties)
        lines << QStringLiteral("property %1 %2 %3 %4")
                     .arg(property.name, property.type, property.writable ? "read/write" : "read",
                          *property.notify ? property.notify : "constant");
    for (const Method& method : interface.methods) {
        QStringList parameters;
        for (std::size_t i = 0; i < method.parameterTypes.size(); ++i)
            parameters << QStringLiteral("%1 %2").arg(method.parameterTypes[i], method.parameterNames[i]);
        lines << QStringLiteral("%1%2 %3(%4) -> %5")
                     .arg(method.kind == Kind::Signal ? "signal" : "operation", method.isConst ? " const" : "",
                          method.name, parameters.join(", "), method.result);
    }
    return lines;
}

QStringList actualLines(const QMetaObject& meta)
{
    QStringList lines;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        lines << QStringLiteral("property %1 %2 %3 %4")
                     .arg(property.name(), property.typeName(), property.isWritable() ? "read/write" : "read",
                          property.isConstant() ? QStringLiteral("constant")
                                                : QString::fromLatin1(property.notifySignal().name()));
    }
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.access() != QMetaMethod::Public && method.methodType() != QMetaMethod::Signal)
            continue;
        QStringList parameters;
        const QList<QByteArray> types = method.parameterTypes();
        const QList<QByteArray> names = method.parameterNames();
        for (qsizetype p = 0; p < types.size(); ++p)
            parameters << QStringLiteral("%1 %2").arg(QString::fromLatin1(types.at(p)), QString::fromLatin1(names.at(p)));
        QString kind;
        switch (method.methodType()) {
        case QMetaMethod::Signal: kind = QStringLiteral("signal"); break;
        case QMetaMethod::Method: kind = QStringLiteral("operation"); break;
        case QMetaMethod::Slot: kind = QStringLiteral("slot"); break;
        case QMetaMethod::Constructor: kind = QStringLiteral("constructor"); break;
        }
        lines << QStringLiteral("%1%2 %3(%4) -> %5")
                     .arg(kind, method.isConst() ? " const" : "", QString::fromLatin1(method.name()),
                          parameters.join(", "), QString::fromLatin1(method.typeName()));
    }
    return lines;
}

} // namespace

class MetaObjectInterfaceTest : public QObject {
    Q_OBJECT

private slots:
    void everyClassDeclaresExactlyItsInterface_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(interfaces)); ++i)
            QTest::newRow(interfaces[i].className) << i;
    }
    void everyClassDeclaresExactlyItsInterface()
    {
        QFETCH(int, row);
        const Interface& interface = interfaces[row];
        QCOMPARE(QString::fromLatin1(interface.metaObject->className()), QString::fromLatin1(interface.className));
        const QStringList actual = actualLines(*interface.metaObject);
        const QStringList expected = expectedLines(interface);
        if (actual != expected)
            qInfo().noquote() << "declared:\n" << actual.join('\n') << "\nexpected:\n" << expected.join('\n');
        QCOMPARE(actual, expected);
    }

    void theTableHoldsTwentyEightClassesAndTwentyThreePublishedOnes()
    {
        QCOMPARE(int(std::size(interfaces)), 28);
        int published = 0;
        for (const Interface& interface : interfaces)
            published += *interface.contextProperty ? 1 : 0;
        QCOMPARE(published, 23);
    }

    // How a session ended reaches logs and variants by name: the scoped enumeration with its keys
    // in value order.
    void theProjectionFailureIsKnownByItsKeys()
    {
        using Failure = UsbProjectionController::Failure;
        const QMetaEnum failure = QMetaEnum::fromType<Failure>();
        QVERIFY(failure.isValid());
        QCOMPARE(QString::fromLatin1(failure.name()), QStringLiteral("Failure"));
        QVERIFY(failure.isScoped());
        const std::pair<const char*, Failure> keys[] = {{"None", Failure::None},
                                                        {"CreateFailed", Failure::CreateFailed},
                                                        {"HandshakeTimeout", Failure::HandshakeTimeout},
                                                        {"FirstFrameTimeout", Failure::FirstFrameTimeout},
                                                        {"NativeFailure", Failure::NativeFailure}};
        QCOMPARE(failure.keyCount(), int(std::size(keys)));
        for (int i = 0; i < int(std::size(keys)); ++i) {
            QCOMPARE(QString::fromLatin1(failure.key(i)), QString::fromLatin1(keys[i].first));
            QCOMPARE(failure.value(i), int(keys[i].second));
            QCOMPARE(QVariant::fromValue(keys[i].second).toString(), QString::fromLatin1(keys[i].first));
        }
    }
};

QTEST_MAIN(MetaObjectInterfaceTest)
#include "MetaObjectInterfaceTest.moc"
