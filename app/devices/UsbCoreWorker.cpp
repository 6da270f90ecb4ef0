#include "devices/UsbCoreWorker.h"

#include "devices/CoreTextField.h"
#include "devices/MirrorCoreBridge.h"
#include "devices/PhysicalPhoneEnumeration.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

constexpr int NotUsable = -2;
constexpr int BufferTooSmall = -3;
constexpr int InternalFailure = -100;
constexpr unsigned MaxDevices = 256;
constexpr int ScanAttempts = 3;
constexpr int PresencePollMs = 250;
constexpr quint32 RecordVersion = 18;

const QString noCoreText = QStringLiteral("USB 核心不可用。");

QVariantMap coreDeviceRecord(const MirrorAbi::DeviceInfo& info)
{
    return {{QStringLiteral("udid"), coreFieldText(info.udid)},
            {QStringLiteral("name"), coreFieldText(info.name)},
            {QStringLiteral("productType"), coreFieldText(info.productType)},
            {QStringLiteral("osVersion"), coreFieldText(info.osVersion)},
            {QStringLiteral("state"), static_cast<int>(info.state)},
            {QStringLiteral("usbConnected"), info.usbConnected != 0},
            {QStringLiteral("pairRecordPresent"), info.pairRecordPresent != 0},
            {QStringLiteral("lockdownAccessible"), info.lockdownAccessible != 0},
            {QStringLiteral("status"), coreFieldText(info.status)}};
}

struct ScanAnswer {
    int result = 0;
    QVariantList devices;
};

// The two-call pattern of the device list: a size query, then a fill; a list that grew between
// the two calls is asked for again.
ScanAnswer queryCoreDevices(const MirrorCoreBridge& bridge)
{
    for (int attempt = 0; attempt < ScanAttempts; ++attempt) {
        unsigned count = 0;
        int result = bridge.refreshDevices(nullptr, &count, false);
        if (result == BufferTooSmall)
            continue;
        if (result != 0)
            return {result, {}};
        if (count > MaxDevices)
            return {InternalFailure, {}};
        if (count == 0)
            return {0, {}};
        std::vector<MirrorAbi::DeviceInfo> entries(count);
        for (auto& entry : entries) {
            entry = MirrorAbi::DeviceInfo{};
            entry.size = sizeof(MirrorAbi::DeviceInfo);
            entry.version = RecordVersion;
        }
        unsigned filled = count;
        result = bridge.refreshDevices(entries.data(), &filled, false);
        if (result == BufferTooSmall)
            continue;
        if (result != 0)
            return {result, {}};
        QVariantList devices;
        const unsigned converted = std::min(count, filled);
        devices.reserve(static_cast<qsizetype>(converted));
        for (unsigned i = 0; i < converted; ++i)
            devices.append(coreDeviceRecord(entries[i]));
        return {0, devices};
    }
    return {BufferTooSmall, {}};
}

} // namespace

UsbCoreWorker::UsbCoreWorker(MirrorCoreBridge* coreBridge, platform::devtree::TreeRoots deviceTreeRoots)
    : QObject(nullptr),
      bridge(coreBridge),
      deviceTree(std::move(deviceTreeRoots)),
      scanContext(new QObject),
      presenceContext(new QObject)
{
    qRegisterMetaType<QVariantList>();
    qRegisterMetaType<QVariantMap>();

    scanContext->moveToThread(&scanThread);
    scanThread.setObjectName(QStringLiteral("UsbDeviceScanWorker"));
    connect(&scanThread, &QThread::finished, scanContext, &QObject::deleteLater);
    scanThread.start(QThread::InheritPriority);

    presenceContext->moveToThread(&presenceThread);
    presenceThread.setObjectName(QStringLiteral("UsbPhysicalPresenceWorker"));
    connect(&presenceThread, &QThread::finished, presenceContext, &QObject::deleteLater);
    presenceThread.start(QThread::InheritPriority);
    QMetaObject::invokeMethod(presenceContext, [this] { startPresencePoll(); }, Qt::QueuedConnection);

    moveToThread(&workerThread);
    workerThread.setObjectName(QStringLiteral("UsbCoreWorker"));
    workerThread.start(QThread::InheritPriority);
}

UsbCoreWorker::~UsbCoreWorker()
{
    presenceThread.quit();
    presenceThread.wait();
    scanThread.quit();
    scanThread.wait();
    if (workerThread.isRunning()) {
        QThread* const home = QCoreApplication::instance() ? QCoreApplication::instance()->thread()
                                                           : QThread::currentThread();
        QMetaObject::invokeMethod(
            this,
            [this, home] {
                moveToThread(home);
                workerThread.quit();
            },
            Qt::BlockingQueuedConnection);
        workerThread.wait();
    }
}

void UsbCoreWorker::startPresencePoll()
{
    auto* timer = new QTimer(presenceContext);
    timer->setInterval(PresencePollMs);
    // The poll's own state lives in the callable and is touched only on the presence thread.
    struct PollState {
        QVariantList previousPhones;
        bool firstPoll = true;
        QString lastSummary;
    };
    auto state = std::make_shared<PollState>();
    connect(timer, &QTimer::timeout, presenceContext, [this, state] {
        if (shuttingDown.load())
            return;
        PhysicalScanCounters counters;
        const QVariantList phones = enumeratePhysicalPhones(deviceTree, &counters);
        const QString summary = QStringLiteral("%1/%2/%3")
                                    .arg(counters.pnpCandidates)
                                    .arg(counters.hubDisconnected)
                                    .arg(counters.hubUnknown);
        if (summary != state->lastSummary) {
            state->lastSummary = summary;
            emit physicalScanSummaryChanged(counters.pnpCandidates, counters.hubDisconnected, counters.hubUnknown);
        }
        if (state->firstPoll || phones != state->previousPhones) {
            state->firstPoll = false;
            state->previousPhones = phones;
            emit physicalPhonesChanged(phones);
        }
    });
    timer->start();
}

bool UsbCoreWorker::coreUsable() const
{
    return bridge && bridge->isLoaded();
}

bool UsbCoreWorker::available() const
{
    return coreUsable();
}

QString UsbCoreWorker::error() const
{
    return bridge ? bridge->loadError() : noCoreText;
}

void UsbCoreWorker::beginShutdown()
{
    shuttingDown.store(true);
}

void UsbCoreWorker::requestDeviceScan(quint64 requestId)
{
    if (shuttingDown.load())
        return;
    QMetaObject::invokeMethod(scanContext, [this, requestId] { scanDevices(requestId); }, Qt::QueuedConnection);
}

void UsbCoreWorker::requestEnvironmentCheck(quint64 requestId)
{
    if (shuttingDown.load())
        return;
    QMetaObject::invokeMethod(this, [this, requestId] { inspectEnvironment(requestId); }, Qt::QueuedConnection);
}

void UsbCoreWorker::requestLibusbCheck(quint64 requestId, const QString& deviceId, const QString& udid)
{
    if (shuttingDown.load())
        return;
    QMetaObject::invokeMethod(
        this, [this, requestId, deviceId, udid] { inspectLibusb(requestId, deviceId, udid); }, Qt::QueuedConnection);
}

void UsbCoreWorker::scanDevices(quint64 requestId)
{
    if (shuttingDown.load())
        return;
    if (!coreUsable()) {
        emit deviceScanFinished(requestId, NotUsable, {}, {});
        return;
    }
    const ScanAnswer answer = queryCoreDevices(*bridge);
    // Taken after the core's answer, so the physical view is never older than the core's.
    const QVariantList physical = enumeratePhysicalPhones(deviceTree, nullptr);
    emit deviceScanFinished(requestId, answer.result, answer.devices, physical);
}

void UsbCoreWorker::inspectEnvironment(quint64 requestId)
{
    if (shuttingDown.load())
        return;
    QVariantMap record;
    if (!coreUsable()) {
        record.insert(QStringLiteral("result"), NotUsable);
        record.insert(QStringLiteral("detail"), error());
    } else {
        MirrorAbi::EnvironmentInfo info{};
        info.size = sizeof info;
        info.version = RecordVersion;
        const int result = bridge->environment(&info);
        record.insert(QStringLiteral("result"), result);
        if (result == 0) {
            record.insert(QStringLiteral("appleInstalled"), info.appleInstalled != 0);
            record.insert(QStringLiteral("appleRunning"), info.appleRunning != 0);
            record.insert(QStringLiteral("standardMux"), info.standardMux != 0);
            record.insert(QStringLiteral("captureMux"), info.captureMux != 0);
            record.insert(QStringLiteral("diagnostic"), coreFieldText(info.diagnostic));
        }
    }
    emit environmentCheckFinished(requestId, record);
}

void UsbCoreWorker::inspectLibusb(quint64 requestId, const QString& deviceId, const QString& udid)
{
    if (shuttingDown.load())
        return;
    int result = NotUsable;
    bool libusbAvailable = false;
    if (coreUsable()) {
        int flag = 0;
        result = bridge->libusb0Available(udid, &flag);
        libusbAvailable = flag != 0;
    }
    emit libusbCheckFinished(requestId, deviceId, result, libusbAvailable);
}
