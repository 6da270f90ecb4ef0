#pragma once
// The 23 names the workbench's QML reads, for tests and the test host: real back ends where they
// need no peer (settings on the per-user configuration, the device model with its profile and
// group stores, the panel registry, the log view, the audio settings and the device actions over
// a recording control), doubles for the rest. `testBed` adds the hooks
// a test needs to feed the real objects (a device list) and to read the configuration file.
// Qt 6.4 runs all test files of a program on one engine, so one graph serves them all: every
// test's init() sets the back-end state it relies on.
#include "doubles/BackendDoubles.h"
#include "doubles/MirroredProjection.h"
#include "doubles/ServiceDoubles.h"

#include "devices/DeviceGroupStore.h"
#include "devices/DeviceModel.h"
#include "devices/DeviceProfileStore.h"
#include "shell/AppSettings.h"
#include "shell/LocalConfigStore.h"
#include "shell/LogController.h"
#include "shell/PanelController.h"
#include "workbench/AudioSettingsController.h"
#include "workbench/DeviceActionsController.h"
#include "workbench/WindowManagementController.h"
#include "RecordingControl.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>
#include <vector>

class QQmlEngine;
class QImage;
class MirrorCoreBridge;
class ScreenshotController;
class UsbFrameProvider;

namespace tavrin::test {

class QmlBackendGraph : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString configPath READ configPath CONSTANT)

public:
    // Which screenshot and window-management back ends are published: the doubles the other
    // views' tests record calls on, or the real controllers the tool panels are tested over.
    enum class Tools { Doubles, Real };

    explicit QmlBackendGraph(QObject* parent = nullptr, Tools tools = Tools::Doubles);
    ~QmlBackendGraph() override;

    // Publishes the 23 names and `testBed` on the engine's root context.
    void publish(QQmlEngine* engine);
    static QStringList publishedNames();

    QString configPath() const { return config_.filePath(); }
    // Hands the device model a wired device list, as discovery does.
    Q_INVOKABLE void setDevices(const QVariantList& records) { devices_.setDevices(records); }
    // Writes the pending configuration at once instead of after the store's debounce.
    Q_INVOKABLE void saveConfig() { config_.flush(); }
    // The configuration file as it is on disk (empty text when it is missing).
    Q_INVOKABLE QString readConfigFile() const;
    // Appends to the log file the log view reads (which it creates); removeLog deletes it.
    Q_INVOKABLE void appendLog(const QString& text);
    Q_INVOKABLE void removeLog();
    // The working folder a relative path is taken against, with '/' separators.
    Q_INVOKABLE QString workingFolder() const;
    // Stores a picture of one colour, width x height, as the device's newest frame in the real
    // "usbframe" provider, as the projection does with a phone's frame.
    Q_INVOKABLE void setFrame(const QString& id, int width, int height, const QString& colour);
    void setFrameImage(const QString& id, const QImage& frame);
    // The real provider, once published.
    UsbFrameProvider* frameProvider() { return frames_; }
    UsbProjectionDouble* projection() { return &projection_; }

    // The phone streams (or stops) for the real screenshot controller.
    Q_INVOKABLE void setStreaming(const QString& id, bool streaming);
    // Readiness of a phone for the device actions, announced as the control does.
    Q_INVOKABLE void setControlReady(const QString& id, bool ready) { actionControl_.setReady(id, ready); }
    // The buttons and touches the device actions sent, as "001 button 40 down" or
    // "001 touch down"; forgetControlCalls starts the list afresh.
    Q_INVOKABLE QStringList controlCalls() const;
    Q_INVOKABLE void forgetControlCalls() { actionControl_.calls.clear(); }

private:
    Tools tools_;
    QTemporaryDir logFolder_;
    LocalConfigStore config_;
    AppSettings settings_{&config_};
    DeviceModel devices_;
    DeviceProfileStore profiles_{&config_, &devices_};
    DeviceGroupStore groups_{&config_, &devices_};
    PanelController panels_;
    LogController logs_;
    SynchronizedControlDouble synchronizedControl_;
    UsbProjectionDouble projection_;
    UsbDeviceDiscoveryDouble discovery_;
    UsbControlDouble control_;
    AppShutdownDouble shutdown_;
    UsbDriverManagerDouble drivers_;
    UsbDriverInventoryDouble driverInventory_;
    UsbProjectionPreflightDouble preflight_;
    UsbWorkflowDouble workflow_;
    ScreenshotDouble screenshot_;
    WindowManagementDouble windowManagement_;
    KeyMappingDouble keyMappings_;
    AudioSettingsController audioSettings_{&config_, &logs_};
    WindowManagementController windows_{&settings_, &devices_, &config_, &logs_};
    RecordingControl actionControl_{&devices_};
    DeviceActionsController deviceActions_{&devices_, &actionControl_, &logs_};
    UsbFrameProvider* frames_ = nullptr; // owned by the engine it is published on
    std::unique_ptr<MirrorCoreBridge> core_;
    std::unique_ptr<MirroredProjection> mirrored_;
    std::unique_ptr<ScreenshotController> screenshots_;
    // Back ends no strip reads yet: named objects, to be given members by the views that use them.
    std::vector<std::unique_ptr<QObject>> placeholders_;
};

} // namespace tavrin::test
