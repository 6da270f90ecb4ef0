// The views of the device list: filters, group views, counts, selection, active device and
// rotations. They never change the list itself.
#include "devices/DeviceGroupStore.h"
#include "devices/DeviceModel.h"
#include "devices/DeviceRecord.h"
#include "devices/DeviceStateWords.h"

#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int rotationStep = 90;

QString text(const QVariant& record, const QString& key)
{
    return record.toMap().value(key).toString();
}

bool inGroup(const QVariant& record, const QString& group)
{
    return group == devices::allDevicesGroup || text(record, devices::keys::group) == group;
}

} // namespace

QVariantList DeviceModel::visibleDevices() const
{
    const QString query = searchText_.trimmed();
    QVariantList visible;
    for (const QVariant& record : devices_) {
        if (filterMode_ != devices::allSources && text(record, devices::keys::source) != filterMode_)
            continue;
        if (groupFilter_ != devices::allDevicesGroup && text(record, devices::keys::group) != groupFilter_)
            continue;
        if (!query.isEmpty() && !text(record, devices::keys::id).contains(query, Qt::CaseInsensitive)
            && !text(record, devices::keys::name).contains(query, Qt::CaseInsensitive))
            continue;
        visible.append(record);
    }
    return visible;
}

int DeviceModel::connectedCount() const
{
    return static_cast<int>(std::count_if(devices_.cbegin(), devices_.cend(), [](const QVariant& record) {
        return devices::states::isOnline(text(record, devices::keys::state));
    }));
}

int DeviceModel::castingCount() const
{
    return static_cast<int>(std::count_if(devices_.cbegin(), devices_.cend(), [](const QVariant& record) {
        const QString state = text(record, devices::keys::state);
        return state == devices::states::controllable || state == devices::states::mirroringOnly;
    }));
}

int DeviceModel::readyCount() const
{
    return static_cast<int>(std::count_if(devices_.cbegin(), devices_.cend(), [](const QVariant& record) {
        return text(record, devices::keys::state) == devices::states::controllable;
    }));
}

void DeviceModel::setTextFilter(QString& field, const QString& value)
{
    if (field == value)
        return;
    field = value;
    emit visibleDevicesChanged();
}

void DeviceModel::setFilterMode(const QString& mode)
{
    setTextFilter(filterMode_, mode);
}

void DeviceModel::setGroupFilter(const QString& group)
{
    setTextFilter(groupFilter_, group);
}

void DeviceModel::setSearchText(const QString& text)
{
    setTextFilter(searchText_, text);
}

void DeviceModel::setActiveId(const QString& id)
{
    if (id == activeId_ || !deviceExists(id))
        return;
    activeId_ = id;
    emit activeIdChanged();
}

QVariantList DeviceModel::devicesForGroup(const QString& group) const
{
    QVariantList members;
    for (const QVariant& record : devices_) {
        if (inGroup(record, group))
            members.append(record);
    }
    return members;
}

int DeviceModel::countForGroup(const QString& group) const
{
    return static_cast<int>(std::count_if(devices_.cbegin(), devices_.cend(),
                                          [&group](const QVariant& record) { return inGroup(record, group); }));
}

int DeviceModel::selectedCountForGroup(const QString& group) const
{
    int count = 0;
    for (const QVariant& record : devices_) {
        if (inGroup(record, group) && selectedIds_.contains(text(record, devices::keys::id)))
            ++count;
    }
    return count;
}

void DeviceModel::storeSelection(const QStringList& ids)
{
    if (ids == selectedIds_)
        return;
    selectedIds_ = ids;
    emit selectedIdsChanged();
}

void DeviceModel::toggleGroupSelection(const QString& group)
{
    const QVariantList members = devicesForGroup(group);
    if (members.isEmpty())
        return;
    const bool allSelected = selectedCountForGroup(group) == members.size();
    QStringList selection = selectedIds_;
    for (const QVariant& member : members) {
        const QString id = text(member, devices::keys::id);
        if (allSelected)
            selection.removeAll(id);
        else if (!selection.contains(id))
            selection.append(id);
    }
    storeSelection(selection);
}

void DeviceModel::toggleSelection(const QString& id, bool additive)
{
    if (!deviceExists(id))
        return;
    QStringList selection = selectedIds_;
    if (additive) {
        if (selection.contains(id))
            selection.removeAll(id);
        else
            selection.append(id);
    } else {
        // Clicking the only selected device again deselects it.
        selection = selection == QStringList{id} ? QStringList() : QStringList{id};
    }
    storeSelection(selection);
    setActiveId(id);
}

void DeviceModel::setSelection(const QStringList& ids)
{
    QSet<QString> known;
    for (const QVariant& record : std::as_const(devices_))
        known.insert(text(record, devices::keys::id));
    QStringList kept;
    for (const QString& id : ids) {
        if (known.contains(id) && !kept.contains(id))
            kept.append(id);
    }
    storeSelection(kept);
}

void DeviceModel::selectVisible()
{
    QStringList ids;
    for (const QVariant& record : visibleDevices())
        ids.append(text(record, devices::keys::id));
    storeSelection(ids);
}

void DeviceModel::clearSelection()
{
    storeSelection(QStringList());
}

void DeviceModel::rotate(QVariantMap& rotations, const QStringList& targets, ChangeSignal changed)
{
    for (const QString& id : targets) {
        if (deviceExists(id))
            rotations.insert(id, (rotations.value(id).toInt() + rotationStep) % 360);
    }
    emit(this->*changed)();
}

QStringList DeviceModel::rotationTargets() const
{
    return selectedIds_.isEmpty() ? QStringList{activeId_} : selectedIds_;
}

void DeviceModel::rotatePreview()
{
    rotate(previewRotations_, rotationTargets(), &DeviceModel::previewRotationsChanged);
}

void DeviceModel::rotatePreviewFor(const QString& id)
{
    if (deviceExists(id))
        rotate(previewRotations_, {id}, &DeviceModel::previewRotationsChanged);
}

void DeviceModel::rotateIndependent()
{
    rotate(independentRotations_, rotationTargets(), &DeviceModel::independentRotationsChanged);
}

void DeviceModel::rotateIndependentFor(const QString& id)
{
    if (deviceExists(id))
        rotate(independentRotations_, {id}, &DeviceModel::independentRotationsChanged);
}

void DeviceModel::setGroupForDevice(const QString& id, const QString& group)
{
    if (groupStore_)
        groupStore_->assign({id}, group);
}

void DeviceModel::scheduleSync()
{
    if (syncQueued_)
        return;
    syncQueued_ = true;
    QTimer::singleShot(0, Qt::PreciseTimer, this, [this] {
        syncQueued_ = false;
        visibleModel_.sync(visibleDevices());
    });
}
