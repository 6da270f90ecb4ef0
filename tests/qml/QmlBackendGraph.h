#pragma once
// The 23 names the workbench's QML reads, for tests and the test host: real back ends where they
// need no peer (settings on the per-user configuration, the device model with its profile and
// group stores, the panel registry, the log view, the audio settings, key mappings, media output,
// local API and device actions over a recording control), doubles for the rest. `testBed` adds the hooks
// a test needs to feed the real objects (a device list) and to read the configuration file.
// Qt 6.4 runs all test files of a program on one engine, so one graph serves them all: every
// test's init() sets the back-end state it relies on.
#include "RecordingControl.h"
#include "RecordingFrameProvider.h"
#include "doubles/AnsweringSaveDialog.h"
#include "doubles/BackendDoubles.h"
#include "doubles/KeyMappingRecorder.h"
#include "doubles/MirroredProjection.h"
#include "doubles/ServiceDoubles.h"

#include "devices/DeviceGroupStore.h"
#include "devices/DeviceModel.h"
#include "devices/DeviceProfileStore.h"
#include "localapi/LocalApiController.h"
#include "shell/AppSettings.h"
#include "shell/LocalConfigStore.h"
#include "shell/LogController.h"
#include "shell/PanelController.h"
#include "workbench/AudioSettingsController.h"
#include "workbench/MediaOutputController.h"
#include "workbench/DeviceActionsController.h"
#include "workbench/WindowManagementController.h"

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
    // The sizes the phone's pictures were asked at, as "WxH" ("-1x-1" for the full frame), oldest
    // first; forgetFrameRequests starts the lists afresh (nothing is noted before it is first called).
    Q_INVOKABLE QStringList frameRequests(const QString& id) const;
    Q_INVOKABLE void forgetFrameRequests();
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
    // The touches the tools played, oldest first, each {id, action, x, y}.
    Q_INVOKABLE QVariantList controlTouches() const;
    // The answer the recordings' save dialog gives next: the chosen file, or a cancel when empty.
    Q_INVOKABLE void answerSaveDialog(const QString& path);
    Q_INVOKABLE bool fileExists(const QString& path) const;
    // How many pictures the running or last recording handed its tool.
    Q_INVOKABLE int recordedFrames() const
    {
        return int(mediaOutput_.job(MediaOutputController::JobKind::Recording).framesWritten);
    }
    // A loopback port nothing listens on just now, for the local API to move to.
    Q_INVOKABLE int freeLoopbackPort() const;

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
    // Phone control as the workbench tools see it: readiness per phone and the input they sent.
    RecordingControl actionControl_{&devices_};
    KeyMappingRecorder keyMappings_{&devices_, &actionControl_, &config_, &logs_};
    AudioSettingsController audioSettings_{&config_, &logs_};
    WindowManagementController windows_{&settings_, &devices_, &config_, &logs_};
    DeviceActionsController deviceActions_{&devices_, &actionControl_, &logs_};
    // Bound at publish, once the engine's frame provider exists, as the start-up binds them.
    MediaOutputController mediaOutput_{&config_, &logs_};
    AnsweringSaveDialog saveDialog_;
    LocalApiController localApi_{&config_, &logs_};
    RecordingFrameProvider* frames_ = nullptr; // owned by the engine it is published on
    std::unique_ptr<MirrorCoreBridge> core_;
    std::unique_ptr<MirroredProjection> mirrored_;
    std::unique_ptr<ScreenshotController> screenshots_;
};

} // namespace tavrin::test
