#pragma once
// Stand-ins for the back ends that need a peer (a phone, the core, a bridge, a process): the QML
// sees the same member names as on the real classes (BackendDoublesTest compares them), and a test
// sets their values through the members whose names begin with "fake", which no view may use.
#include "RecordingDouble.h"

#include "devices/UsbProjectionActivity.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tavrin::test {

// synchronizedControlBackend: switching on is refused, as by the real controller, unless the
// test made it possible (fakeCanEnable).
class SynchronizedControlDouble : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool canEnable READ canEnable NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString lastMessage READ lastMessage NOTIFY changed)
    Q_PROPERTY(int readyCount READ readyCount NOTIFY changed)

public:
    using QObject::QObject;
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    bool canEnable() const { return canEnable_; }
    QString status() const { return status_; }
    QString lastMessage() const { return lastMessage_; }
    int readyCount() const { return readyCount_; }
    // Every touch as "source action x y" with three decimals.
    Q_INVOKABLE void touch(const QString& source, const QString& action, double x, double y)
    {
        touches_ << QStringLiteral("%1 %2 %3 %4").arg(source, action).arg(x, 0, 'f', 3).arg(y, 0, 'f', 3);
    }

    Q_INVOKABLE QStringList fakeTouches() const { return touches_; }
    Q_INVOKABLE void fakeReadyCount(int count)
    {
        readyCount_ = count;
        emit changed();
    }
    Q_INVOKABLE void fakeCanEnable(bool can);
    // The next switch-on is refused even though canEnable said yes (the selection changed).
    Q_INVOKABLE void fakeRefuseSwitchOn(bool refuse) { refuseOn_ = refuse; }
    Q_INVOKABLE void fakeStatus(const QString& status, const QString& lastMessage);
    Q_INVOKABLE int fakeWrites() const { return writes_; }

signals:
    void changed();

private:
    bool enabled_ = false;
    bool canEnable_ = false;
    bool refuseOn_ = false;
    int writes_ = 0;
    int readyCount_ = 0;
    QStringList touches_;
    QString status_ = QStringLiteral("群控已关闭；选中至少两台可控制手机后，点击全选左侧的群控开关开启");
    QString lastMessage_;
};

// usbProjectionBackend: the per-device status texts and frame versions; to the workbench tools it
// is the projection whose phones the test says are mirrored.
class UsbProjectionDouble : public QObject, public UsbProjectionActivity {
    Q_OBJECT
    Q_PROPERTY(QVariantMap statuses READ statuses NOTIFY statusesChanged)
    Q_PROPERTY(QVariantMap frameVersions READ frameVersions NOTIFY frameVersionsChanged)

public:
    using QObject::QObject;
    QVariantMap statuses() const { return statuses_; }
    QVariantMap frameVersions() const { return frameVersions_; }
    Q_INVOKABLE bool active(const QString& deviceId) const override { return activeIds_.contains(deviceId); }
    bool starting() const override { return false; }
    void stop(const QString&) override {}
    Q_INVOKABLE QString wirelessControlPeer(const QString& id) const { return peers_.value(id).toString(); }

    Q_INVOKABLE void fakeStatuses(const QVariantMap& statuses);
    Q_INVOKABLE void fakeActive(const QStringList& ids) { activeIds_ = ids; }
    // Replaces the versions and signals the change once, as the controller does per new frame.
    Q_INVOKABLE void fakeFrameVersions(const QVariantMap& versions);
    // Device id -> the peer address the wireless host's connections give for it.
    Q_INVOKABLE void fakePeers(const QVariantMap& peers) { peers_ = peers; }

signals:
    void statusesChanged();
    void frameVersionsChanged();

private:
    QVariantMap statuses_;
    QVariantMap frameVersions_;
    QStringList activeIds_;
    QVariantMap peers_;
};

// usbDiscoveryBackend: the scan summary; refresh only counts.
class UsbDeviceDiscoveryDouble : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    using QObject::QObject;
    QString status() const { return status_; }
    Q_INVOKABLE void refresh() { ++refreshes_; }

    Q_INVOKABLE void fakeStatus(const QString& status);
    Q_INVOKABLE int fakeRefreshes() const { return refreshes_; }

signals:
    void statusChanged();

private:
    QString status_;
    int refreshes_ = 0;
};

// usbControlBackend: the per-device control states, the facts of the active device, and the
// calls the panels make, recorded as "name:argument,..." lines. sendText accepts unless the test
// refused the device (fakeRefuseText); its answers come only from fakeAnswer.
class UsbControlDouble : public RecordingDouble {
    Q_OBJECT
    Q_PROPERTY(QVariantMap states READ states NOTIFY changed)
    Q_PROPERTY(bool iosUnsupported READ iosUnsupported NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)

public:
    using RecordingDouble::RecordingDouble;
    QVariantMap states() const { return states_; }
    bool iosUnsupported() const { return facts_.value(QStringLiteral("iosUnsupported")).toBool(); }
    bool ready() const { return facts_.value(QStringLiteral("ready")).toBool(); }
    bool busy() const { return facts_.value(QStringLiteral("busy")).toBool(); }
    bool active() const { return facts_.value(QStringLiteral("active")).toBool(); }
    Q_INVOKABLE QVariantMap stateFor(const QString& id) const { return states_.value(id).toMap(); }
    Q_INVOKABLE bool readyFor(const QString& id) const { return stateFor(id).value(QStringLiteral("ready")).toBool(); }
    Q_INVOKABLE void inspect(const QString& id)
    {
        record(QStringLiteral("inspect:") + id);
        inspected_.append(id);
    }
    Q_INVOKABLE void stopFor(const QString& id)
    {
        record(QStringLiteral("stopFor:") + id);
        stopped_.append(id);
    }
    // Answers as the test set (fakeConfigureAccepts); every call is recorded as "id|udid|wifi".
    Q_INVOKABLE bool configureWireless(const QString& id, const QString& udid, bool enableWifiSync);
    Q_INVOKABLE void connectWirelessProjection(const QString& id, const QString& peer)
    {
        record(QStringLiteral("connectWirelessProjection:%1,%2").arg(id, peer));
    }
    Q_INVOKABLE bool sendText(const QString& id, const QString& text, const QString& requestId);

    Q_INVOKABLE void fakeStates(const QVariantMap& states);
    // The active device's iosUnsupported, ready, busy and active.
    Q_INVOKABLE void fakeFacts(const QVariantMap& facts);
    Q_INVOKABLE void fakeRefuseText(const QStringList& ids) { refusedText_ = ids; }
    Q_INVOKABLE void fakeAnswer(const QString& id, const QString& requestId, bool success, const QString& code)
    {
        emit textResult(id, requestId, success, code);
    }
    Q_INVOKABLE void fakeConfigureAccepts(bool accepts) { configureAccepts_ = accepts; }
    // Each accepted or refused sendText as {id, text, requestId, accepted}.
    Q_INVOKABLE QVariantList fakeTexts() const { return texts_; }
    Q_INVOKABLE QStringList fakeInspected() const { return inspected_; }
    Q_INVOKABLE QStringList fakeConfigured() const { return configured_; }
    Q_INVOKABLE QStringList fakeStopped() const { return stopped_; }
    void fakeForget() override;
    Q_INVOKABLE void fakeReset();

signals:
    void changed();
    void textResult(const QString& id, const QString& requestId, bool success, const QString& code);

private:
    QVariantMap states_;
    QVariantMap facts_;
    QStringList refusedText_;
    QVariantList texts_;
    bool configureAccepts_ = true;
    QStringList inspected_;
    QStringList configured_;
    QStringList stopped_;
};

// appShutdownBackend: the forced quit would end the test process; it is only counted.
class AppShutdownDouble : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE void forceQuit() { ++forceQuits_; }
    Q_INVOKABLE int fakeForceQuits() const { return forceQuits_; }

private:
    int forceQuits_ = 0;
};

} // namespace tavrin::test
