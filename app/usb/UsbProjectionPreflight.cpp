#include "usb/UsbProjectionPreflight.h"

#include "devices/CoreRuntimeNames.h"
#include "devices/DeviceModel.h"
#include "devices/UsbCoreWorker.h"
#include "usb/ProgramFolder.h"
#include "usb/UsbDriverManager.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Probes of one phone are at least this far apart.
constexpr qint64 ProbeSpacingMs = 3000;
// Two answers without a filter driver this close together mean it is missing, not settling.
constexpr qint64 SettleWindowMs = 6000;

const QString noCoreText = QStringLiteral("USB 核心不可用。");
const QString noDeviceText = QStringLiteral("请先连接并选择一台 iPhone。");
const QString waitingText = QStringLiteral("等待检查投屏驱动");

// Which phone, on which physical connection: a re-plug changes the epoch and so the identity.
QString readinessIdentity(const QVariantMap& record)
{
    const QString udid = record.value(QStringLiteral("udid")).toString().trimmed().toUpper().remove(QLatin1Char('-'));
    return udid + QLatin1Char(':') + record.value(QStringLiteral("connectionEpoch")).toString();
}

QVariantMap exported(const UsbProjectionPreflight::Result& result)
{
    return {{QStringLiteral("status"), result.status},
            {QStringLiteral("ready"), result.ready},
            {QStringLiteral("driverSetupRequired"), result.driverSetupRequired},
            {QStringLiteral("driverManagerRequired"), result.driverManagerRequired}};
}

} // namespace

UsbProjectionPreflight::UsbProjectionPreflight(UsbCoreWorker* worker, DeviceModel* devices, UsbDriverManager* drivers,
                                               QObject* parent, platform::Clock& clock, const QString& programFolder)
    : QObject(parent),
      worker_(worker),
      devices_(devices),
      drivers_(drivers),
      clock_(clock),
      switchToolPath_(QDir(usb::programFolderOr(programFolder))
                          .filePath(QString::fromLatin1(coreRuntime::configurationSwitchExecutable)))
{
    if (worker_)
        connect(worker_, &UsbCoreWorker::libusbCheckFinished, this, &UsbProjectionPreflight::libusbCheckFinished);
}

QVariantMap UsbProjectionPreflight::results() const
{
    QVariantMap map;
    for (auto it = results_.cbegin(); it != results_.cend(); ++it)
        map.insert(it.key(), exported(it.value()));
    return map;
}

QString UsbProjectionPreflight::statusFor(const QString& deviceId) const
{
    return results_.value(deviceId).status;
}

bool UsbProjectionPreflight::readyFor(const QString& deviceId) const
{
    return results_.value(deviceId).ready;
}

bool UsbProjectionPreflight::driverSetupRequiredFor(const QString& deviceId) const
{
    return results_.value(deviceId).driverSetupRequired;
}

bool UsbProjectionPreflight::driverManagerRequiredFor(const QString& deviceId) const
{
    return results_.value(deviceId).driverManagerRequired;
}

bool UsbProjectionPreflight::switchToolPresent() const
{
    // Looked for on every check, so a restored file is seen at once.
    return QFileInfo(switchToolPath_).isFile();
}

void UsbProjectionPreflight::fail(const QString& deviceId, const QString& status)
{
    update(deviceId, status, false, false, false);
}

void UsbProjectionPreflight::check(const QString& deviceId)
{
    if (deviceId != checkedDeviceId_) {
        checkedDeviceId_ = deviceId;
        const Result stored = results_.value(deviceId);
        status_ = stored.status;
        ready_ = stored.ready;
        driverManagerRequired_ = stored.driverManagerRequired;
        emit statusChanged();
    }
    if (!worker_) {
        fail(deviceId, noCoreText);
        return;
    }
    if (!worker_->available()) {
        fail(deviceId, worker_->error());
        return;
    }
    if (!switchToolPresent()) {
        fail(deviceId, QStringLiteral("缺少 USB 配置辅助程序。请将 %1 放在塔文程序旁。")
                           .arg(QString::fromLatin1(coreRuntime::configurationSwitchExecutable)));
        return;
    }
    const QVariantMap record = devices_ ? devices_->deviceById(deviceId) : QVariantMap();
    if (record.isEmpty()) {
        fail(deviceId, noDeviceText);
        return;
    }
    if (record.value(QStringLiteral("source")).toString() != QLatin1String("USB")) {
        fail(deviceId, QStringLiteral("所选设备不是 USB 连接。"));
        return;
    }
    drivers_->refresh();
    if (!drivers_->environmentKnown()) {
        fail(deviceId, QStringLiteral("正在后台检查 Apple USB 驱动环境…"));
        return;
    }
    if (!drivers_->serviceReady()) {
        update(deviceId, drivers_->status(), false, true, false);
        return;
    }
    const QString identity = readinessIdentity(record);
    const auto stored = results_.constFind(deviceId);
    if (stored != results_.cend() && stored->ready && readyIdentities_.value(deviceId) == identity)
        return;
    if (pendingRequestIds_.contains(deviceId))
        return;
    const qint64 now = usb::monotonicMilliseconds(clock_);
    const auto last = lastRequestTimes_.constFind(deviceId);
    if (last != lastRequestTimes_.cend() && now - *last < ProbeSpacingMs)
        return;
    lastRequestTimes_.insert(deviceId, now);
    const quint64 requestId = ++requestCounter_;
    pendingRequestIds_.insert(deviceId, requestId);
    requestedIdentities_.insert(deviceId, identity);
    fail(deviceId, QStringLiteral("正在后台检查 iPhone 投屏过滤驱动…"));
    worker_->requestLibusbCheck(requestId, deviceId, record.value(QStringLiteral("udid")).toString());
}

void UsbProjectionPreflight::libusbCheckFinished(quint64 requestId, const QString& deviceId, int result, bool available)
{
    if (requestId != pendingRequestIds_.value(deviceId, 0))
        return;
    pendingRequestIds_.remove(deviceId);
    const QVariantMap record = devices_ ? devices_->deviceById(deviceId) : QVariantMap();
    const QString requested = requestedIdentities_.take(deviceId);
    if (readinessIdentity(record) != requested) {
        // Unplugged, re-plugged or replaced meanwhile: the answer is about another connection.
        lastRequestTimes_.remove(deviceId);
        return;
    }
    if (result != 0) {
        missingDriverCounts_.remove(deviceId);
        lastMissingDriverTimes_.remove(deviceId);
        fail(deviceId, QStringLiteral("检查 USB 投屏驱动失败，错误码 %1。").arg(result));
        return;
    }
    if (available) {
        missingDriverCounts_.remove(deviceId);
        lastMissingDriverTimes_.remove(deviceId);
        const QVariantMap current = devices_ ? devices_->deviceById(deviceId) : QVariantMap();
        if (current.isEmpty()) {
            fail(deviceId, noDeviceText);
            return;
        }
        readyIdentities_.insert(deviceId, readinessIdentity(current));
        update(deviceId, QStringLiteral("已检测到 libusb0 投屏过滤驱动，正在启动 USB 投屏…"), true, false, false);
        return;
    }
    // One negative answer is the system's USB driver still settling; a second one within the
    // window means the filter driver really is missing.
    const qint64 now = usb::monotonicMilliseconds(clock_);
    const auto lastMissing = lastMissingDriverTimes_.constFind(deviceId);
    if (lastMissing == lastMissingDriverTimes_.cend() || now - *lastMissing > SettleWindowMs)
        missingDriverCounts_.insert(deviceId, 0);
    lastMissingDriverTimes_.insert(deviceId, now);
    const qint32 count = ++missingDriverCounts_[deviceId];
    if (count == 1) {
        fail(deviceId, QStringLiteral("正在等待系统 USB 驱动稳定，并复查投屏过滤驱动…"));
        return;
    }
    update(deviceId, QStringLiteral("当前 iPhone 尚未安装或启用 libusb0 投屏过滤驱动，请打开驱动管理。"), false, true, true);
}

void UsbProjectionPreflight::update(const QString& deviceId, const QString& status, bool ready,
                                    bool driverSetupRequired, bool driverManagerRequired)
{
    const auto previous = results_.constFind(deviceId);
    const bool changed = previous == results_.cend() || previous->status != status || previous->ready != ready ||
                         previous->driverSetupRequired != driverSetupRequired ||
                         previous->driverManagerRequired != driverManagerRequired;
    results_.insert(deviceId, Result{status, ready, driverSetupRequired, driverManagerRequired});
    if (deviceId == checkedDeviceId_ &&
        (status != status_ || ready != ready_ || driverManagerRequired != driverManagerRequired_)) {
        status_ = status;
        ready_ = ready;
        driverManagerRequired_ = driverManagerRequired;
        emit statusChanged();
        if (changed)
            emit resultChanged();
        return;
    }
    if (changed) {
        emit statusChanged();
        emit resultChanged();
    }
}

void UsbProjectionPreflight::invalidate(const QString& deviceId)
{
    readyIdentities_.remove(deviceId);
    requestedIdentities_.remove(deviceId);
    pendingRequestIds_.remove(deviceId);
    lastRequestTimes_.remove(deviceId);
    missingDriverCounts_.remove(deviceId);
    lastMissingDriverTimes_.remove(deviceId);
    fail(deviceId, waitingText);
}
