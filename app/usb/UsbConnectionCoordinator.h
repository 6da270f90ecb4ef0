#pragma once
// Takes every USB phone of the device list from plugged in to mirrored and, where it can be,
// controllable, without any click: one workflow record per phone, advanced on a periodic tick
// (and once more on the next event-loop turn after any change of its collaborators) through the
// driver environment, the preflight, the unattended driver installer, the USB port recovery, the
// inspection of trust and developer mode, the mirroring session and phone control. Each phone's
// phase and message are published in `statuses`. Everything runs on the GUI thread; all time
// comes from one injectable monotonic clock, read once per tick.
#include "usb/WorkflowControl.h"
#include "usb/WorkflowDrivers.h"
#include "usb/WorkflowInstaller.h"
#include "usb/WorkflowPreflight.h"
#include "usb/WorkflowProjection.h"
#include "usb/WorkflowRecovery.h"

#include "platform/clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <chrono>

class DeviceModel;
class UsbControlController;
class UsbDeviceRecovery;
class UsbDriverManager;
class UsbFirstRunInstallerClient;
class UsbProjectionController;
class UsbProjectionPreflight;

// How often the workflow's tick runs on its own, and how long after an installer result it looks
// again.
struct UsbConnectionTiming {
    std::chrono::milliseconds tickPeriod{1000};
    std::chrono::milliseconds afterInstallerResult{1000};
};

class UsbConnectionCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap statuses READ statuses NOTIFY statusesChanged)

public:
    struct Flow {
        QString id;
        QString udid;
        QString phase;
        quint64 connectionEpoch = 0;
        qint64 phaseSince = 0;
        qint64 lastSeen = 0;
        int startAttempts = 0;
        int autoRetries = 0;
        int controlAttempts = 0;
        int installAttempts = 0;
        qint64 retryAt = 0;
        bool installQueued = false;
        bool installSettled = false;
        bool trustInspected = false;
        bool developerModeDisabledSeen = false;
        bool replugRequired = false;
        bool replugAbsentSeen = false;
        bool parked = false;
        // The session that is starting has been asked to stop once: a stop winds down over
        // several ticks and each request would announce a USB transition again.
        bool sessionStopRequested = false;
        // The same for the bridge run of a phone whose iOS is too old for control.
        bool controlStopRequested = false;
    };

    // The collaborators as the workflow reaches them; the device list is the model itself.
    struct Collaborators {
        DeviceModel* devices = nullptr;
        WorkflowDrivers* drivers = nullptr;
        WorkflowPreflight* preflight = nullptr;
        WorkflowProjection* projection = nullptr;
        WorkflowControl* control = nullptr;
        WorkflowInstaller* installer = nullptr;
        WorkflowRecovery* recovery = nullptr;
    };

    using Timing = UsbConnectionTiming;

    // The workbench's objects, with every change signal and result wired to the workflow.
    UsbConnectionCoordinator(DeviceModel* devices, UsbDriverManager* drivers, UsbProjectionPreflight* preflight,
                             UsbProjectionController* projection, UsbControlController* control,
                             UsbFirstRunInstallerClient* installer, UsbDeviceRecovery* recovery, QObject* parent = nullptr,
                             platform::Clock& clock = platform::systemClock(), Timing timing = {});
    // Any implementations of the collaborators. Only the device list's changes are wired here;
    // the caller routes the others' changes to `scheduleTick` and their results to the handlers.
    explicit UsbConnectionCoordinator(const Collaborators& collaborators, QObject* parent = nullptr,
                                      platform::Clock& clock = platform::systemClock(), Timing timing = {});

    QVariantMap statuses() const { return statuses_; }

    Q_INVOKABLE void retry(const QString& id);
    Q_INVOKABLE void stop(const QString& id);
    void setControlEnabled(bool enabled);
    void installerStageChanged(const QString& serial, const QString& stage, const QString& detail);
    void installerFinished(const QString& serial, const QString& stage, const QString& detail);
    void recoveryFinished(const QString& serial, const QString& outcome, const QString& detail);
    void startQueuedInstall();

    void tick();
    void scheduleTick();

    static QString keyFor(const QString& serial);
    QString flowKeyFor(const QString& id, const QString& udid) const;

    // What tests and benchmarks look at.
    const QHash<QString, Flow>& flowTable() const { return flows; }
    const QList<QString>& queuedInstalls() const { return installQueue; }
    QString installingFlow() const { return installingKey; }
    bool controlEnabled() const { return controlEnabled_; }
    quint64 tickCount() const { return ticks_; }

signals:
    void statusesChanged();

private:
    void advance(Flow& flow, const QVariantMap& device, qint64 now);
    void advanceDriverReady(Flow& flow, qint64 now);
    void advanceDriverSetup(Flow& flow, qint64 now);
    void controlStep(Flow& flow, const QVariantMap& device, qint64 now);
    void setPhase(Flow& flow, const QString& phase, const QString& message, qint64 now);
    QVariantList tickOrder(const QVariantList& list, qint64 now) const;
    void forgetAbsentFlows(const QSet<QString>& seen, qint64 now);
    // The installer queue gives up this key; its flow no longer waits for a run.
    void dropQueuedInstall(const QString& key);
    QString versionFor(const QVariantMap& device, const QVariantMap& state) const;
    static bool controlUnsupported(const QVariantMap& state, const QString& version);
    qint64 now() const;

    DeviceModel* devices;
    WorkflowDrivers* drivers;
    WorkflowPreflight* preflight;
    WorkflowProjection* projection;
    WorkflowControl* control;
    WorkflowInstaller* installer;
    WorkflowRecovery* recovery;
    QTimer tickTimer;
    QTimer tickSoon;
    QHash<QString, Flow> flows;
    QList<QString> installQueue;
    QString installingKey;
    QVariantMap statuses_;
    QString lastFailedId;
    bool controlEnabled_ = true;

    platform::Clock& clock_;
    Timing timing_;
    quint64 ticks_ = 0;
    const QSet<QString>* listedThisTick = nullptr;
};
