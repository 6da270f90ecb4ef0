#pragma once
// Per USB phone: may a wired mirroring session start now? Cheap local checks in a fixed order,
// then the driver environment, then one background probe per phone of whether libusb-0.1 can see
// and open it. A ready answer stands while the phone keeps the connection it was found ready on.
#include "platform/clock.h"
#include "usb/WorkflowPreflight.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

class DeviceModel;
class UsbCoreWorker;
class UsbDriverManager;

class UsbProjectionPreflight : public QObject, public WorkflowPreflight {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY statusChanged)
    Q_PROPERTY(bool driverManagerRequired READ driverManagerRequired NOTIFY statusChanged)
    Q_PROPERTY(QString checkedDeviceId READ checkedDeviceId NOTIFY statusChanged)
    Q_PROPERTY(QVariantMap results READ results NOTIFY statusChanged)

public:
    struct Result {
        QString status;
        bool ready = false;
        bool driverSetupRequired = false;
        bool driverManagerRequired = false;
    };

    // The program folder holds the configuration switch tool; empty: the running program's folder.
    UsbProjectionPreflight(UsbCoreWorker* worker, DeviceModel* devices, UsbDriverManager* drivers,
                           QObject* parent = nullptr, platform::Clock& clock = platform::systemClock(),
                           const QString& programFolder = QString());

    QString status() const { return status_; }
    bool ready() const { return ready_; }
    bool driverManagerRequired() const { return driverManagerRequired_; }
    QString checkedDeviceId() const { return checkedDeviceId_; }
    QVariantMap results() const;

    Q_INVOKABLE void check(const QString& deviceId) override;
    Q_INVOKABLE QString statusFor(const QString& deviceId) const override;
    Q_INVOKABLE bool readyFor(const QString& deviceId) const override;
    Q_INVOKABLE bool driverSetupRequiredFor(const QString& deviceId) const override;
    Q_INVOKABLE bool driverManagerRequiredFor(const QString& deviceId) const;

    void invalidate(const QString& deviceId) override;
    void update(const QString& deviceId, const QString& status, bool ready, bool driverSetupRequired,
                bool driverManagerRequired);
    void libusbCheckFinished(quint64 requestId, const QString& deviceId, int result, bool available);

signals:
    void statusChanged();
    void resultChanged();

private:
    void fail(const QString& deviceId, const QString& status);
    bool switchToolPresent() const;

    UsbCoreWorker* worker_;
    DeviceModel* devices_;
    UsbDriverManager* drivers_;
    QString checkedDeviceId_;
    QString status_;
    bool ready_ = false;
    bool driverManagerRequired_ = false;
    QHash<QString, Result> results_;
    QHash<QString, quint64> pendingRequestIds_;
    QHash<QString, qint64> lastRequestTimes_;
    QHash<QString, qint32> missingDriverCounts_;
    QHash<QString, qint64> lastMissingDriverTimes_;
    quint64 requestCounter_ = 0;
    QHash<QString, QString> readyIdentities_;
    QHash<QString, QString> requestedIdentities_;
    platform::Clock& clock_;
    QString switchToolPath_;
};
