#pragma once
// Every mirroring session of the GUI: at most one per device, named by its display id, each
// driven by a worker thread of its own over the core binding. The worker reaches the GUI thread
// only through queued hand-overs (status, frame, end); the controller keeps per device the status
// text, the frame version and the last outcome, and announces the USB configuration transitions
// and the start and end of AirPlay sessions. Its tables belong to the GUI thread.
// Its wireless half (UsbProjectionWireless.cpp) starts the core's AirPlay receiver, lists the
// connected senders as devices every 750 ms, mirrors each of them, and tells which network peer
// of the wireless host belongs to a sender.
#include "usb/WorkflowProjection.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class DeviceIdentityStore;
class DeviceModel;
class MirrorCoreBridge;
class UsbFrameProvider;

class UsbProjectionController : public QObject, public WorkflowProjection {
    Q_OBJECT
    Q_PROPERTY(QString wirelessStatus READ wirelessStatus NOTIFY wirelessStatusChanged)
    Q_PROPERTY(QVariantMap frameVersions READ frameVersions NOTIFY frameVersionsChanged)
    Q_PROPERTY(QVariantMap statuses READ statuses NOTIFY statusesChanged)

public:
    struct Session {
        QString deviceId;
        QString udid;
        bool wireless = false;
        std::atomic<bool> stopRequested{false};
        std::atomic<bool> frameInFlight{false};
        std::atomic<bool> finished{false};
        std::atomic<bool> firstFrameDelivered{false};
        // The box the device's view last asked its picture in, set on the GUI thread at each frame:
        // the worker hands every next frame reduced to it too, so no view reduces it on that thread.
        std::atomic<QSize> viewBox{QSize()};
        std::thread thread;
    };

    UsbProjectionController(MirrorCoreBridge* core, DeviceModel* devices, UsbFrameProvider* frames,
                            QObject* parent = nullptr);
    ~UsbProjectionController() override;
    UsbProjectionController(const UsbProjectionController&) = delete;
    UsbProjectionController& operator=(const UsbProjectionController&) = delete;

    QVariantMap frameVersions() const { return frameVersionTable; }
    QVariantMap statuses() const override { return statusTable; }

    Q_INVOKABLE void start(const QString& deviceId) override;
    Q_INVOKABLE void stop(const QString& deviceId) override;
    Q_INVOKABLE bool active(const QString& deviceId) const override;

    void startInternal(const QString& id);
    void requestStop(const QString& id);
    void setStatus(const QString& id, const QString& text);
    bool starting() const override;
    bool streaming(const QString& deviceId) const override;
    Failure lastFailure(const QString& id) const override;
    void setMuted(bool value);

    // The wireless half.
    QString wirelessStatus() const { return wirelessStatusText; }
    Q_INVOKABLE void startWirelessReceiver();
    Q_INVOKABLE QString wirelessControlPeer(const QString& id) const;
    void setIdentityStore(DeviceIdentityStore* store) { identityStore = store; }
    // The verified control peer address of a device, or empty text.
    using PeerLookup = std::function<QString(const QString& id)>;
    void setVerifiedPeerLookup(PeerLookup lookup) { peerResolver = std::move(lookup); }

    // Runs the hand-overs the workers post.
    bool event(QEvent* event) override;

signals:
    void wirelessStatusChanged();
    void wirelessProjectionStarted(const QString& id);
    void wirelessProjectionEnded(const QString& id);
    void frameVersionsChanged();
    void statusesChanged();
    void connectionStateChanged();
    void usbTransitionStarted(const QString& serial);
    void usbTransitionFinished(const QString& serial);

protected:
    // AirPlay display ids whose session starts again as soon as the current one has ended; the
    // wireless device list fills it when a sender reconnects while its old session is ending.
    QSet<QString> pendingWirelessRestarts;
    // One tick of the wireless poll: the receiver's state, the senders, their sessions.
    void refreshWirelessDevices();
    bool wirelessPollActive() const { return wirelessPollTimer.isActive(); }

private:
    // The worker thread's body (UsbProjectionSessionWorker.cpp).
    void runSession(std::shared_ptr<Session> session);
    // Queued to the GUI thread by the worker (UsbProjectionHandOvers.cpp).
    void postStatus(const std::shared_ptr<Session>& session, const QString& text);
    void postFrame(const std::shared_ptr<Session>& session, const QImage& image, const QImage& reduced);
    void postEnd(const std::shared_ptr<Session>& session, const QString& message, bool failed, Failure kind);
    bool isCurrent(const std::shared_ptr<Session>& session) const;
    void acceptStatus(const std::shared_ptr<Session>& session, const QString& text);
    void acceptFrame(const std::shared_ptr<Session>& session, const QImage& image, const QImage& reduced);
    void acceptEnd(const std::shared_ptr<Session>& session, const QString& message, bool failed, Failure kind);
    void dropFrameVersion(const QString& id);
    void setUpWirelessPoll();
    void setWirelessStatus(const QString& text);

    MirrorCoreBridge* const core;
    DeviceModel* const devices;
    UsbFrameProvider* const frames;
    QHash<QString, std::shared_ptr<Session>> sessions;
    QVariantMap frameVersionTable;
    QVariantMap statusTable;
    QHash<QString, Failure> failures;
    std::atomic<bool> muted{false};

    QTimer wirelessPollTimer;
    // The display ids the last completed refresh listed, in the core's order.
    QStringList listedWirelessIds;
    PeerLookup peerResolver;
    QString wirelessStatusText;
    DeviceIdentityStore* identityStore = nullptr;
};
