#pragma once
// Keeps the wired part of the device list current: asks the USB worker for a device scan every
// 750 ms (held back while a projection is in its USB transition), debounces the physically
// attached phones, reconciles them every 250 ms, merges both views into device records for the
// model and keeps a one-line status for the user. Lives on the GUI thread.
#include "devices/DevicePresenceRegistry.h"

#include "platform/clock.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

class DeviceIdentityStore;
class DeviceModel;
class UsbCoreWorker;
class UsbProjectionActivity;

// The first 12 hex digits of the SHA-256 of the normalised serial: how log lines name a phone.
QString serialFingerprint(const QString& serial);

class UsbDeviceDiscovery : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    // Presence runs on `clock`'s monotonic time.
    UsbDeviceDiscovery(UsbCoreWorker* worker, DeviceModel* model, QObject* parent = nullptr,
                       platform::Clock& clock = platform::systemClock());

    void setProjectionController(UsbProjectionActivity* projection);
    void setIdentityStore(DeviceIdentityStore* store);
    QString status() const { return statusText; }

    Q_INVOKABLE void refresh();
    void applyScan(quint64 requestId, int result, const QVariantList& devices, const QVariantList& physicalPhones);
    void observePhysical(const QVariantList& physicalPhones);
    void reconcilePresence();
    void expectReenumeration(const QString& serial);
    void finishReenumeration(const QString& serial);

signals:
    void statusChanged();
    void diagnostic(const QString& message);

private:
    void setStatus(const QString& text);
    void applySnapshot();
    QString displayIdFor(const QString& udid, const QString& source);
    qint64 nowMs() const;

    UsbCoreWorker* worker;
    DeviceModel* model;
    UsbProjectionActivity* projection = nullptr;
    DeviceIdentityStore* identityStore = nullptr;
    platform::Clock& clock;
    QTimer refreshTimer;
    QTimer presenceTimer;
    DevicePresenceRegistry registry;
    quint64 lastRequestId = 0;
    bool scanInFlight = false;
    bool scanDeferred = false;
    bool presenceSeeded = false;
    QVariantList visiblePhysical;
    QVariantList coreDevices;
    QHash<QString, QString> idByUdid;
    QHash<QString, QString> osVersionByUdid;
    QString statusText;
};
