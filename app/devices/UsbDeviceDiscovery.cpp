#include "devices/UsbDeviceDiscovery.h"

#include "devices/DeviceRecord.h"
#include "devices/DeviceModel.h"
#include "devices/UsbCoreWorker.h"
#include "devices/UsbProjectionActivity.h"

#include <QCryptographicHash>

#include <chrono>

namespace {

constexpr int ScanCycleMs = 750;
constexpr int ReconcileMs = 250;
constexpr qint64 ReenumerationWindowMs = 30000;

constexpr int NotUsable = -2;
constexpr int UsbSwitchInProgress = -10;
constexpr int InternalFailure = -100;

} // namespace

QString serialFingerprint(const QString& serial)
{
    const QByteArray digest = QCryptographicHash::hash(devices::normalizedSerial(serial).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(12));
}

UsbDeviceDiscovery::UsbDeviceDiscovery(UsbCoreWorker* usbWorker, DeviceModel* deviceModel, QObject* parent,
                                       platform::Clock& presenceClock)
    : QObject(parent), worker(usbWorker), model(deviceModel), clock(presenceClock)
{
    connect(&refreshTimer, &QTimer::timeout, this, &UsbDeviceDiscovery::refresh);
    if (worker) {
        connect(worker, &UsbCoreWorker::deviceScanFinished, this, &UsbDeviceDiscovery::applyScan);
        connect(worker, &UsbCoreWorker::physicalPhonesChanged, this, &UsbDeviceDiscovery::observePhysical);
        connect(worker, &UsbCoreWorker::physicalScanSummaryChanged, this,
                [this](int pnpCandidates, int hubDisconnected, int hubUnknown) {
                    emit diagnostic(QStringLiteral("event=physical_scan pnp_candidates=%1 hub_disconnected=%2 hub_unknown=%3")
                                        .arg(pnpCandidates)
                                        .arg(hubDisconnected)
                                        .arg(hubUnknown));
                });
    }
    refreshTimer.start(ScanCycleMs);
    presenceTimer.setInterval(ReconcileMs);
    connect(&presenceTimer, &QTimer::timeout, this, &UsbDeviceDiscovery::reconcilePresence);
    presenceTimer.start();
    QTimer::singleShot(0, this, &UsbDeviceDiscovery::refresh);
}

void UsbDeviceDiscovery::setProjectionController(UsbProjectionActivity* projectionController)
{
    projection = projectionController;
}

void UsbDeviceDiscovery::setIdentityStore(DeviceIdentityStore* store)
{
    identityStore = store;
}

qint64 UsbDeviceDiscovery::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(clock.monotonicNow().time_since_epoch()).count();
}

void UsbDeviceDiscovery::setStatus(const QString& text)
{
    if (text == statusText)
        return;
    statusText = text;
    emit statusChanged();
}

void UsbDeviceDiscovery::refresh()
{
    if (projection && projection->starting()) {
        if (!scanDeferred)
            emit diagnostic(QStringLiteral("event=scan_deferred reason=usb_lifecycle"));
        scanDeferred = true;
        return;
    }
    if (scanDeferred) {
        emit diagnostic(QStringLiteral("event=scan_resumed reason=usb_lifecycle_completed"));
        scanDeferred = false;
    }
    if (scanInFlight || !worker)
        return;
    scanInFlight = true;
    ++lastRequestId;
    worker->requestDeviceScan(lastRequestId);
}

void UsbDeviceDiscovery::applyScan(quint64 requestId, int result, const QVariantList& devices,
                                   const QVariantList& physicalPhones)
{
    if (requestId != lastRequestId)
        return;
    scanInFlight = false;
    if (result == NotUsable) {
        setStatus(worker ? worker->error() : QStringLiteral("USB 核心不可用。"));
        return;
    }
    if (result == UsbSwitchInProgress) {
        setStatus(QStringLiteral("USB 正在重新枚举，稍后重试。"));
        return;
    }
    if (result == InternalFailure) {
        setStatus(QStringLiteral("设备扫描结果异常。"));
        return;
    }
    if (result != 0) {
        setStatus(QStringLiteral("扫描设备失败，错误码 %1。").arg(result));
        return;
    }
    coreDevices = devices;
    if (!presenceSeeded) {
        presenceSeeded = true;
        registry.observe(physicalPhones, nowMs());
        visiblePhysical = registry.visible(nowMs());
    }
    applySnapshot();
}

void UsbDeviceDiscovery::observePhysical(const QVariantList& physicalPhones)
{
    presenceSeeded = true;
    registry.observe(physicalPhones, nowMs());
    reconcilePresence();
    refresh();
}

void UsbDeviceDiscovery::reconcilePresence()
{
    if (!presenceSeeded)
        return;
    const QVariantList current = registry.visible(nowMs());
    if (current == visiblePhysical)
        return;
    for (const QVariant& previous : std::as_const(visiblePhysical)) {
        const QString udid = previous.toMap().value(QStringLiteral("udid")).toString();
        const QString phone = devices::normalizedSerial(udid);
        const bool stillVisible = std::any_of(current.begin(), current.end(), [&](const QVariant& record) {
            return devices::normalizedSerial(record.toMap().value(QStringLiteral("udid")).toString()) == phone;
        });
        if (stillVisible)
            continue;
        emit diagnostic(QStringLiteral("event=physical_disconnect_confirmed serial_fp=%1").arg(serialFingerprint(udid)));
        if (!projection || !model)
            continue;
        for (const QVariant& value : model->devices()) {
            const QVariantMap device = value.toMap();
            const QString id = device.value(QStringLiteral("id")).toString();
            if (devices::normalizedSerial(device.value(QStringLiteral("udid")).toString()) == phone
                && projection->active(id))
                projection->stop(id);
        }
    }
    emit diagnostic(QStringLiteral("event=physical_presence old_count=%1 count=%2 source=stable_registry")
                        .arg(visiblePhysical.size())
                        .arg(current.size()));
    visiblePhysical = current;
    applySnapshot();
}

void UsbDeviceDiscovery::expectReenumeration(const QString& serial)
{
    registry.expectReenumeration(serial, nowMs() + ReenumerationWindowMs);
    emit diagnostic(QStringLiteral("event=presence_expect_reenumeration serial_fp=%1 deadline_ms=30000")
                        .arg(serialFingerprint(serial)));
}

void UsbDeviceDiscovery::finishReenumeration(const QString& serial)
{
    registry.finishReenumeration(serial);
    reconcilePresence();
}
