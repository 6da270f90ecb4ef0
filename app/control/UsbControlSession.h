#pragma once
// The GUI's handle on the control of one phone: it starts the bridge program in its session mode
// and writes the operator's input to it as frames, reads the bridge's event lines, and runs the
// bridge's one-shot probes that check the phone's setup before control starts. Everything runs
// on the GUI thread; the bridge and the probes are children that outlive the GUI (a bridge ends
// on its own when its input closes with the GUI process).
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <functional>

#include "control/BridgeEventLines.h"
#include "control/DeviceListSnapshot.h"
#include "process/ChildProcess.h"

class DeviceModel;
class UsbProjectionPreflight;

class UsbControlSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString deviceId READ deviceId NOTIFY changed)
    Q_PROPERTY(QString setupState READ setupState NOTIFY changed)
    Q_PROPERTY(QString setupCode READ setupCode NOTIFY changed)
    Q_PROPERTY(QString developerModeState READ developerModeState NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool runtimeReady READ runtimeReady NOTIFY changed)

public:
    enum StartupStage {
        Idle = -1,
        CheckBinding = 0,
        CheckPermissions = 1,
        PrepareSupportFiles = 2,
        Connect = 3,
        InitializeService = 4,
        StartInput = 5,
        Ready = 6,
    };
    Q_ENUM(StartupStage)

    // Every time limit of the session; tests shorten them.
    struct Limits {
        int readyWatchdogMs = 360000;
        int stopKillMs = 8000;
        int runtimeProbeMs = 15000;
        int setupProbeMs = 30000;
        // A setup probe that asks for trust waits for the user's answer on the phone (60 s of
        // dialog within the bridge's 75 s), so it is given longer than the other probes.
        int trustProbeMs = 90000;
        int textTimeoutMs = 60000;
        int destroyProbeWaitMs = 1000;
        int destroyBridgeWaitMs = 8000;
        int destroyKillWaitMs = 2000;
    };

    UsbControlSession(DeviceModel* deviceModel, UsbProjectionPreflight* preflight, QObject* parent = nullptr);
    ~UsbControlSession() override;

    // Where the bridge program is looked for: "tools/UsbTouchBridge" below this folder (empty:
    // the running program's folder).
    void setApplicationFolder(const QString& folder) { applicationFolder_ = folder; }
    void setLimits(const Limits& limits) { limits_ = limits; }
    // The process environment the bridge's is derived from (default: this process's).
    void setEnvironmentSource(std::function<QList<QPair<QString, QString>>()> source) { environmentSource_ = std::move(source); }

    QString status() const { return status_; }
    QString deviceId() const { return deviceId_; }
    QString setupState() const { return setupState_; }
    QString setupCode() const { return setupCode_; }
    QString developerModeState() const { return developerModeState_; }
    bool busy() const { return busy_ || probe_.running(); }
    bool ready() const { return ready_; }
    bool active() const { return bridge_.running(); }
    bool runtimeReady() const { return runtimeReady_; }
    StartupStage startupStage() const { return startupStage_; }
    bool iosUnsupported() const { return iosUnsupported_; }
    QString iosVersion() const { return iosVersion_; }
    bool textSupported() const { return textSupported_; }
    bool setupObservedDuringProjection() const { return setupObservedDuringProjection_; }
    QString wirelessPeer() const { return wirelessPeer_; }
    bool wirelessIdentityReported() const { return wirelessIdentityReported_; }
    QString udid() const { return udid_; }
    qint64 generation() const { return generation_; }
    qint64 bridgePid() const { return bridge_.running() ? bridge_.pid() : 0; }
    qsizetype pendingInputBytes() const { return bridge_.pendingInput(); }
    // The controller passes on a runtime probe passed in another session.
    void setRuntimeReady() { runtimeReady_ = true; }

    Q_INVOKABLE bool readyFor(const QString& id) const;
    Q_INVOKABLE void inspect(const QString& id);
    Q_INVOKABLE void connectDevice(const QString& id);
    Q_INVOKABLE void stop();
    Q_INVOKABLE void touch(const QString& id, const QString& action, double x, double y);

    bool sendText(const QString& id, const QString& text, const QString& requestId);
    bool sendKeyboard(const QString& id, const QList<int>& usages);
    bool sendButton(const QString& id, int usage, bool down);
    bool configureWireless(const QString& udid, bool enableWifiSync);
    bool configureWirelessPeer(const QString& peer, const QString& udid);
    void startBridge();
    void setStatus(const QString& text);
    void advanceStartupStage(StartupStage stage);
    QString bridgePath() const;
    QList<QPair<QString, QString>> bridgeEnvironment() const;
    bool identityMatches(const QString& id) const;

signals:
    void wirelessIdentityVerified(const QString& id, const QString& udid, const QString& peer);
    void wirelessTransportLost(const QString& id);
    void changed();
    void diagnostic(const QString& deviceId, const QString& message);
    void runtimeProbeFinished(bool passed);
    void textResult(const QString& requestId, bool success, const QString& code);

private:
    // Process handlers.
    bool launch(ChildProcess& process, const QStringList& arguments, int* error);
    void log(const QString& line) { emit diagnostic(deviceId_, line); }
    bool wireless() const { return !wirelessUdid_.isEmpty(); }
    bool deviceProjecting() const;
    void readyWatchdogFired();
    void stopKillFired();
    void probeTimerFired();
    void collectBridgeError(const QByteArray& chunk);

    // Input writers.
    bool inputGate(const QString& id) const;
    qint64 nextSeq() { return ++seq_; }
    bool writeFrame(const std::string& frame, bool button);
    void writeTouch(const QString& action, double x, double y);
    void flushMove();
    void inputCongested();

    // Events and exit.
    void readBridge(const QByteArray& chunk);
    bool handleLine(const QByteArray& line);
    bool handleReady(const QJsonObject& event);
    void handleStatus(const QJsonObject& event);
    void handleWarning(const QJsonObject& event);
    void handleDiagnostic(const QJsonObject& event);
    void handleClipboardResult(const QJsonObject& event);
    void handleFailure(const QString& eventName, const QJsonObject& event);
    void bridgeFinished(int exitCode, ChildProcess::ExitStatus exitStatus);

    // Probes.
    void runProbe(const QStringList& arguments, bool runtime);
    void probeFinished(int exitCode);
    void probeStartFailed();
    void runtimeResult(int exitCode, const QJsonObject& result, const QString& errTail);
    void wifiSyncResult(int exitCode, const QByteArray& out);
    void wirelessIdentityResult(int exitCode, const QJsonObject& result);
    void setupResult(int exitCode, const QJsonObject& result, const QString& errTail);

    DeviceModel* deviceModel_;
    UsbProjectionPreflight* preflight_;
    Limits limits_;
    QString applicationFolder_;
    std::function<QList<QPair<QString, QString>>()> environmentSource_;

    ChildProcess probe_;
    ChildProcess bridge_;
    QTimer readyWatchdog_;
    QTimer probeTimer_;
    QTimer stopKillTimer_;
    QTimer moveFlushTimer_;
    double pendingMoveX_ = 0;
    double pendingMoveY_ = 0;
    bool movePending_ = false;
    QElapsedTimer probeClock_;
    QElapsedTimer bridgeClock_;
    QByteArray stderrTail_;
    BridgeEventLines stdoutLines_;
    QByteArray probeOutput_;
    QByteArray probeError_;
    QString status_;
    QString failureText_;
    QString deviceId_;
    QString udid_;
    QString trustedUdid_;
    QString setupState_;
    QString setupCode_;
    QString developerModeState_ = QStringLiteral("unknown");
    QString iosVersion_;
    StartupStage startupStage_ = Idle;
    bool iosUnsupported_ = false;
    bool busy_ = false;
    bool ready_ = false;
    bool runtimeReady_ = false;
    bool textSupported_ = false;
    bool keyboardSupported_ = false;
    QString wirelessUdid_;
    bool wirelessIdentityReported_ = false;
    QString wirelessPeer_;
    bool wirelessIdentityProbe_ = false;
    bool wifiSyncProbe_ = false;
    bool runtimeProbe_ = false;
    bool enableWifiSync_ = false;
    bool projectionActive_ = false;
    bool setupObservedDuringProjection_ = false;
    bool connectAfterProbe_ = false;
    bool probeCancelled_ = false;
    bool probeTimedOut_ = false;
    bool stopRequested_ = false;
    qint64 generation_ = 0;
    qint64 seq_ = 0;
    QSet<QString> pendingTextIds_;

    // The last answer of identityMatches with everything it was worked out from: input fanned out
    // to many phones asks it for every phone at every move, and the answer only changes with the
    // device list or with the ids and serials compared here.
    struct IdentityAnswer {
        DeviceListSnapshot devices;
        QString id;
        QString deviceId;
        QString udid;
        QString wirelessUdid;
        bool matches = false;
    };
    mutable IdentityAnswer identityAnswer_;
};
