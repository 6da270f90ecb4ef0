#pragma once
// Keeps blocking USB work off the GUI thread: the core's device and environment queries and the
// walk of the system's device tree. Requests carry an id and are answered by a signal with the
// same id, emitted on one of the worker's three threads and delivered queued to the GUI thread.
// A 250 ms poll reports the physically attached phones whenever that list changes.
#include "platform/device_tree.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>

class MirrorCoreBridge;

class UsbCoreWorker : public QObject {
    Q_OBJECT

public:
    // The device tree is the system's unless a test names a simulated one.
    explicit UsbCoreWorker(MirrorCoreBridge* bridge, platform::devtree::TreeRoots deviceTree = {});
    ~UsbCoreWorker() override;

    bool available() const;
    QString error() const;
    void beginShutdown();

    void requestDeviceScan(quint64 requestId);
    void requestEnvironmentCheck(quint64 requestId);
    void requestLibusbCheck(quint64 requestId, const QString& deviceId, const QString& udid);

signals:
    void deviceScanFinished(quint64 requestId, int result, const QVariantList& devices,
                            const QVariantList& physicalPhones);
    void physicalPhonesChanged(const QVariantList& physicalPhones);
    void physicalScanSummaryChanged(int pnpCandidates, int hubDisconnected, int hubUnknown);
    void environmentCheckFinished(quint64 requestId, const QVariantMap& result);
    void libusbCheckFinished(quint64 requestId, const QString& deviceId, int result, bool available);

private:
    void scanDevices(quint64 requestId);
    void inspectEnvironment(quint64 requestId);
    void inspectLibusb(quint64 requestId, const QString& deviceId, const QString& udid);
    void startPresencePoll();
    bool coreUsable() const;

    MirrorCoreBridge* bridge;
    const platform::devtree::DeviceTree deviceTree;
    QObject* scanContext;
    QThread scanThread;
    QObject* presenceContext;
    QThread presenceThread;
    QThread workerThread;
    std::atomic<bool> shuttingDown{false};
};
