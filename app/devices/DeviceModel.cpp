#include "devices/DeviceModel.h"

#include "devices/DeviceGroupStore.h"
#include "devices/DeviceProfileStore.h"
#include "devices/DeviceRecord.h"
#include "devices/DeviceStateWords.h"
#include "devices/MergedDeviceList.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

QString text(const QVariantMap& record, const QString& key)
{
    return record.value(key).toString();
}

QVariantList sortedByDeviceOrder(const QVariantList& records)
{
    std::vector<devices::DeviceOrderKey> keys;
    keys.reserve(static_cast<size_t>(records.size()));
    for (const QVariant& record : records)
        keys.push_back(devices::DeviceOrderKey::of(record.toMap()));
    std::vector<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&keys](qsizetype a, qsizetype b) { return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)]; });
    QVariantList sorted;
    sorted.reserve(records.size());
    for (qsizetype index : order)
        sorted.append(records.at(index));
    return sorted;
}

} // namespace

DeviceModel::DeviceModel(QObject* parent)
    : QObject(parent)
    , visibleModel_(this)
    , filterMode_(devices::allSources)
    , groupFilter_(devices::allDevicesGroup)
{
    connect(this, &DeviceModel::visibleDevicesChanged, this, &DeviceModel::scheduleSync, Qt::DirectConnection);
}

void DeviceModel::setProfileStore(DeviceProfileStore* store)
{
    profileStore_ = store;
}

void DeviceModel::setGroupStore(DeviceGroupStore* store)
{
    groupStore_ = store;
}

QVariantList DeviceModel::mergedRecords(const QVariantList& input, QSet<QString>& reportedUdids) const
{
    MergedDeviceList merged(input.size());
    for (const QVariant& element : input) {
        QVariantMap record = element.toMap();
        const QString udid = text(record, devices::keys::udid);
        reportedUdids.insert(udid);
        if (groupStore_)
            record.insert(devices::keys::group, groupStore_->groupForUdid(udid));
        const auto projection = projectionStates_.constFind(udid);
        if (projection != projectionStates_.cend())
            record.insert(devices::keys::state, *projection);
        devices::PhysicalIdentity identity = devices::PhysicalIdentity::of(record);
        const qsizetype match = merged.findSamePhone(identity);
        if (match < 0)
            merged.append(record, std::move(identity));
        else
            merged.replace(match, devices::mergeDeviceRecords(merged.records().at(match).toMap(), record));
    }
    return merged.takeRecords();
}

void DeviceModel::retainMirroredDevices(QVariantList& merged, const QSet<QString>& reportedUdids)
{
    for (const QVariant& element : std::as_const(devices_)) {
        QVariantMap previous = element.toMap();
        const QString previousUdid = text(previous, devices::keys::udid);
        const QString state = projectionStates_.value(previousUdid);
        if (!devices::isRetainedState(state) || reportedUdids.contains(previousUdid))
            continue;
        const devices::PhysicalIdentity identity = devices::PhysicalIdentity::of(previous);
        const auto match = std::find_if(merged.begin(), merged.end(), [&identity](const QVariant& candidate) {
            return devices::PhysicalIdentity::of(candidate.toMap()).samePhoneAs(identity);
        });
        if (match == merged.end()) {
            previous.insert(devices::keys::state, state);
            merged.append(previous);
            continue;
        }
        // The phone came back under a differently written UDID: its mirroring goes on under it.
        QVariantMap current = match->toMap();
        const QString currentUdid = text(current, devices::keys::udid);
        if (!currentUdid.isEmpty() && currentUdid != previousUdid) {
            projectionStates_.insert(currentUdid, state);
            projectionStates_.remove(previousUdid);
        }
        current.insert(devices::keys::id, previous.value(devices::keys::id));
        current.insert(devices::keys::state, state);
        if (!devices::hasUsefulName(current) && devices::hasUsefulName(previous))
            current.insert(devices::keys::name, previous.value(devices::keys::name));
        if (text(current, devices::keys::physicalInstanceId).isEmpty())
            current.insert(devices::keys::physicalInstanceId, previous.value(devices::keys::physicalInstanceId));
        *match = current;
    }
}

void DeviceModel::applyStores(QVariantList& merged) const
{
    for (QVariant& element : merged) {
        QVariantMap record = element.toMap();
        const QString udid = text(record, devices::keys::udid);
        if (profileStore_) {
            const QString alias = profileStore_->aliasForUdid(udid);
            if (!alias.isEmpty())
                record.insert(devices::keys::name, alias);
        }
        if (groupStore_)
            record.insert(devices::keys::group, groupStore_->groupForUdid(udid));
        element = record;
    }
}

void DeviceModel::setDevices(const QVariantList& records)
{
    wiredDevices_ = records;
    QSet<QString> reportedUdids;
    QVariantList merged = mergedRecords(records + wirelessDevices_, reportedUdids);
    retainMirroredDevices(merged, reportedUdids);
    applyStores(merged);
    merged = sortedByDeviceOrder(merged);
    if (merged == devices_)
        return;
    devices_ = merged;
    repairSelection();
    emit devicesChanged();
    emit visibleDevicesChanged();
}

void DeviceModel::repairSelection()
{
    QStringList kept;
    for (const QString& id : std::as_const(selectedIds_)) {
        if (deviceExists(id))
            kept.append(id);
    }
    storeSelection(kept);
    if (!deviceExists(activeId_)) {
        activeId_ = devices_.isEmpty() ? QString() : text(devices_.first().toMap(), devices::keys::id);
        emit activeIdChanged();
    }
}

void DeviceModel::setWirelessDevices(const QVariantList& records)
{
    if (records == wirelessDevices_)
        return;
    wirelessDevices_ = records;
    setDevices(wiredDevices_);
}

void DeviceModel::setProjectionState(const QString& id, const QString& state)
{
    const QString udid = text(deviceById(id), devices::keys::udid);
    if (udid.isEmpty())
        return;
    projectionStates_.insert(udid, state);
    setDevices(wiredDevices_);
}

void DeviceModel::clearProjectionState(const QString& id)
{
    const QString udid = text(deviceById(id), devices::keys::udid);
    if (udid.isEmpty())
        return;
    projectionStates_.remove(udid);
    setDevices(wiredDevices_);
}

void DeviceModel::refreshProfiles()
{
    setDevices(wiredDevices_);
}

void DeviceModel::refreshGroups()
{
    if (groupStore_ && groupFilter_ != devices::allDevicesGroup && !groupStore_->names().contains(groupFilter_)) {
        groupFilter_ = devices::allDevicesGroup;
        emit visibleDevicesChanged();
    }
    setDevices(wiredDevices_);
}

QVariantMap DeviceModel::deviceById(const QString& id) const
{
    for (const QVariant& element : devices_) {
        const QVariantMap record = element.toMap();
        if (text(record, devices::keys::id) == id)
            return record;
    }
    return QVariantMap();
}

bool DeviceModel::deviceExists(const QString& id) const
{
    return deviceById(id).contains(devices::keys::id);
}

void DeviceModel::startCasting(const QString& id)
{
    if (deviceExists(id))
        emit castingRequested(id);
}

void DeviceModel::retryCasting(const QString& id)
{
    startCasting(id);
}
