#include "devices/DeviceListModel.h"

#include "devices/DeviceRecord.h"

#include <QSet>

DeviceListModel::DeviceListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int DeviceListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const
{
    if (role != EntryRole || !index.isValid() || index.row() >= rows_.size())
        return QVariant();
    return rows_.at(index.row());
}

QHash<int, QByteArray> DeviceListModel::roleNames() const
{
    return {{EntryRole, QByteArrayLiteral("entry")}};
}

QString DeviceListModel::key(const QVariant& record)
{
    const QVariantMap map = record.toMap();
    QString identity = devices::trimmedUpperSerial(map.value(QStringLiteral("udid")).toString());
    if (identity.isEmpty())
        identity = map.value(QStringLiteral("id")).toString();
    return map.value(QStringLiteral("source")).toString() + QLatin1Char(':') + identity;
}

void DeviceListModel::sync(const QVariantList& records)
{
    QStringList keys;
    keys.reserve(records.size());
    for (const QVariant& record : records)
        keys.append(key(record));
    const QSet<QString> wanted(keys.cbegin(), keys.cend());

    for (qsizetype row = rows_.size() - 1; row >= 0; --row) {
        if (wanted.contains(rowKeys_.at(row)))
            continue;
        beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
        rows_.removeAt(row);
        rowKeys_.removeAt(row);
        endRemoveRows();
    }

    for (qsizetype i = 0; i < records.size(); ++i) {
        const QVariant& record = records.at(i);
        const qsizetype found = i < rows_.size() ? rowKeys_.indexOf(keys.at(i), i) : -1;
        const int row = static_cast<int>(i);
        if (found < 0) {
            beginInsertRows(QModelIndex(), row, row);
            rows_.insert(i, record);
            rowKeys_.insert(i, keys.at(i));
            endInsertRows();
            continue;
        }
        if (found != i) {
            beginMoveRows(QModelIndex(), static_cast<int>(found), static_cast<int>(found), QModelIndex(), row);
            rows_.move(found, i);
            rowKeys_.move(found, i);
            endMoveRows();
        }
        if (rows_.at(i).toMap() != record.toMap()) {
            rows_[i] = record;
            const QModelIndex changed = index(row, 0);
            emit dataChanged(changed, changed, {EntryRole});
        }
    }
}
