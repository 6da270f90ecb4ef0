#pragma once
// The GUI's one phone-control object: one control session per phone identity, the handshakes of
// all phones run one at a time through a queue that waits while a USB transition is under way,
// a control state record per device, input forwarded to the sessions, and the wireless side
// (verified identities kept in the configuration, reconnect after a lost transport). All of it
// runs on the GUI thread; every limit reads one injectable monotonic clock.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>

#include "control/DeviceIdentityTable.h"
#include "platform/clock.h"
#include "usb/WorkflowControl.h"

class DeviceModel;
class LocalConfigStore;
class UsbControlSession;
class UsbProjectionPreflight;

class UsbControlController : public QObject, public WorkflowControl {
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
    Q_PROPERTY(bool iosUnsupported READ iosUnsupported NOTIFY changed)
    Q_PROPERTY(QString iosVersion READ iosVersion NOTIFY changed)
    Q_PROPERTY(QVariantMap states READ states NOTIFY changed)

public:
    struct Request {
        QString deviceId;
        QString identity;
        bool connect = false;
        qint64 enqueuedMs = 0;
        quint64 sequence = 0;
    };
    struct WirelessReconnect {
        QString deviceId;
        qint64 dueMs = 0;
        int attempts = 0;
    };

    UsbControlController(DeviceModel* deviceModel, UsbProjectionPreflight* preflight, LocalConfigStore* configStore,
                         QObject* parent = nullptr, platform::Clock& clock = platform::systemClock());
    ~UsbControlController() override;

    // Called on every new session before it is used (tests point it at a stand-in bridge).
    void setSessionPreparer(std::function<void(UsbControlSession*)> preparer) { sessionPreparer_ = std::move(preparer); }

    QString status() const;
    QString deviceId() const;
    QString setupState() const;
    QString setupCode() const;
    QString developerModeState() const;
    bool busy() const;
    bool ready() const;
    bool active() const;
    bool runtimeReady() const;
    bool iosUnsupported() const;
    QString iosVersion() const;
    QVariantMap states() const;

    // Input and readiness are virtual so a recording double can stand in for the workbench tools.
    Q_INVOKABLE virtual bool readyFor(const QString& id) const;
    Q_INVOKABLE QVariantMap stateFor(const QString& id) const;
    Q_INVOKABLE void inspect(const QString& id);
    Q_INVOKABLE void connectWirelessProjection(const QString& id, const QString& peer);
    Q_INVOKABLE bool configureWireless(const QString& id, const QString& udid, bool enableWifiSync);
    Q_INVOKABLE void connectDevice(const QString& id);
    Q_INVOKABLE void stop();
    Q_INVOKABLE void stopFor(const QString& id);
    Q_INVOKABLE virtual void touch(const QString& id, const QString& action, double x, double y);
    Q_INVOKABLE virtual bool sendText(const QString& id, const QString& text, const QString& requestId);

    virtual bool sendKeyboard(const QString& id, const QList<int>& usages);
    virtual bool sendButton(const QString& id, int usage, bool down);
    bool handshakeBusy() const;
    void setUsbTransitionBlocked(bool blocked);
    QString verifiedWirelessPeer(const QString& id) const;
    QString identityFor(const QString& id) const;
    UsbControlSession* sessionFor(const QString& id) const;
    UsbControlSession* selected() const;
    UsbControlSession* ensure(const QString& id);
    void enqueue(const QString& id, bool connect);
    void dispatchHandshake();
    void reapDisconnected();

    static bool validWirelessUdid(const QString& udid);
    static bool validPeerAddress(const QString& peer);
    static QString unsupportedAirPlayVersion(const QVariantMap& record);

    // What tests look at.
    QList<Request> queuedRequests() const { return queue; }
    bool handshakeQueueEmpty() const override { return queue.isEmpty(); }
    QHash<QString, WirelessReconnect> reconnects() const { return wirelessReconnects; }
    QJsonObject verifiedIdentities() const { return verifiedWirelessIdentities; }

signals:
    void wirelessIdentityRecorded(const QString& id);
    void changed();
    void diagnostic(const QString& deviceId, const QString& message);
    void textResult(const QString& id, const QString& requestId, bool success, const QString& code);

private:
    qint64 now() const;
    static QString identityOf(const QVariantMap& record);
    static bool runningAnything(const UsbControlSession* session);
    static bool handshakeRunning(const UsbControlSession* session);
    void scheduleDispatch();
    void loadVerifiedIdentities();
    void recordVerifiedBinding(const QString& bound, const QString& id, const QString& udid, const QString& peer);
    void recordTransportLost(const QString& bound, const QString& id);
    void reconnectPass(qint64 nowMs);
    void snapshotPass(qint64 nowMs);
    void reapPass(qint64 nowMs);
    QSet<QString> queuedIdentities() const;
    QVariantMap stateOf(const QVariantMap& record, const QString& id, const QSet<QString>& queuedIdentities) const;

    QList<Request> queue;
    QHash<QString, WirelessReconnect> wirelessReconnects;
    QJsonObject verifiedWirelessIdentities;
    QString handshakeOwner;
    bool usbTransitionBlocked = false;
    qint64 handshakeStartedMs = 0;
    qint64 lastSnapshotMs = 0;
    quint64 requestCounter = 0;
    bool runtimeVerified = false;
    QHash<QString, UsbControlSession*> sessions;
    DeviceModel* deviceModel;
    // Identities by device id, read from the model's list once per change of it.
    DeviceIdentityTable identities_;
    UsbProjectionPreflight* preflight;
    LocalConfigStore* configStore;
    QHash<QString, qint64> missingSince;

    platform::Clock& clock_;
    QTimer passTimer_;
    bool snapshotTaken_ = false;
    std::function<void(UsbControlSession*)> sessionPreparer_;
};
