#include "devices/DeviceGroupStore.h"

#include "devices/DeviceModel.h"
#include "devices/DeviceRecord.h"
#include "devices/DeviceStateWords.h"
#include "shell/LocalConfigStore.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>

namespace {

const QString groupsKey = QStringLiteral("deviceGroups");
const QString namesMember = QStringLiteral("names");
const QString assignmentsMember = QStringLiteral("assignments");
constexpr qsizetype longestName = 24;

bool isReserved(const QString& name)
{
    return name == devices::allDevicesGroup || name == devices::ungroupedGroup;
}

} // namespace

DeviceGroupStore::DeviceGroupStore(LocalConfigStore* config, DeviceModel* model, QObject* parent)
    : QObject(parent)
    , config_(config)
    , model_(model)
{
    load();
}

void DeviceGroupStore::load()
{
    const QJsonObject stored = config_->value(groupsKey, QJsonValue()).toObject();
    const QJsonValue storedNames = stored.value(namesMember);
    if (storedNames.isArray()) {
        for (const QJsonValue& element : storedNames.toArray()) {
            const QString name = element.toString().trimmed();
            if (name.isEmpty() || name.size() > longestName || isReserved(name) || names_.contains(name))
                continue;
            names_.append(name);
        }
    }
    const QJsonObject storedAssignments = stored.value(assignmentsMember).toObject();
    for (auto it = storedAssignments.constBegin(); it != storedAssignments.constEnd(); ++it) {
        if (!it.value().isString() || !names_.contains(it.value().toString()))
            continue;
        assignments_.insert(keyFor(it.key()), it.value().toString());
    }
}

QString DeviceGroupStore::validateName(const QString& name, const QString& allowed) const
{
    if (name.isEmpty() || name.size() > longestName)
        return QStringLiteral("分组名需为 1–24 个字符。");
    if (isReserved(name))
        return QStringLiteral("该名称为系统保留分组。");
    if (name == allowed)
        return QString();
    if (names_.contains(name))
        return QStringLiteral("已有同名分组。");
    return QString();
}

QString DeviceGroupStore::create(QString name)
{
    const QString trimmed = name.trimmed();
    // There is no name it may repeat: the empty allowed text never equals a valid name.
    const QString error = validateName(trimmed, QString());
    if (!error.isEmpty())
        return error;
    names_.append(trimmed);
    return persist();
}

QString DeviceGroupStore::rename(QString oldName, QString newName)
{
    const qsizetype position = names_.indexOf(oldName);
    if (position < 0)
        return QStringLiteral("分组不存在。");
    const QString trimmed = newName.trimmed();
    const QString error = validateName(trimmed, oldName);
    if (!error.isEmpty())
        return error;
    if (trimmed == oldName)
        return QString();
    names_[position] = trimmed;
    for (QString& group : assignments_) {
        if (group == oldName)
            group = trimmed;
    }
    return persist();
}

QString DeviceGroupStore::remove(QString name)
{
    const qsizetype position = names_.indexOf(name);
    if (position < 0)
        return QStringLiteral("分组不存在。");
    names_.removeAt(position);
    assignments_.removeIf([&name](const auto& entry) { return entry.value() == name; });
    return persist();
}

QString DeviceGroupStore::assign(QStringList deviceIds, QString group)
{
    const bool ungrouping = group == devices::ungroupedGroup;
    if (!ungrouping && !names_.contains(group))
        return QStringLiteral("请选择有效分组。");
    if (deviceIds.isEmpty())
        return QStringLiteral("请勾选目标设备。");
    bool anythingChanged = false;
    for (const QString& id : std::as_const(deviceIds)) {
        const QString key = keyFor(model_->deviceById(id).value(QStringLiteral("udid")).toString());
        if (key.isEmpty())
            continue;
        if (ungrouping) {
            anythingChanged |= assignments_.remove(key);
        } else if (assignments_.value(key) != group) {
            assignments_.insert(key, group);
            anythingChanged = true;
        }
    }
    return anythingChanged ? persist() : QString();
}

QStringList DeviceGroupStore::sortedByName(const QStringList& names) const
{
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    QStringList sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return sorted;
}

QString DeviceGroupStore::keyFor(QString udid)
{
    return devices::normalizedSerial(udid);
}

QString DeviceGroupStore::groupForUdid(const QString& udid) const
{
    return assignments_.value(keyFor(udid), devices::ungroupedGroup);
}

QString DeviceGroupStore::persist()
{
    QJsonObject assignments;
    for (auto it = assignments_.cbegin(); it != assignments_.cend(); ++it)
        assignments.insert(it.key(), it.value());
    config_->setValue(groupsKey, QJsonObject{{namesMember, QJsonArray::fromStringList(names_)},
                                            {assignmentsMember, assignments}});
    const QString failure = config_->saveNow();
    // Where the file could not be loaded the change still holds for this run, so the views follow it.
    if (failure.isEmpty() || config_->isWriteBlocked())
        emit changed();
    return failure.isEmpty() ? QString() : QStringLiteral("保存分组失败：") + failure;
}
