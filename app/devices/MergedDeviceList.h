#pragma once
// The list that `DeviceModel::setDevices` builds, with each record's identity indexed so that
// finding "the first record of the same phone" costs a few hash look-ups instead of a scan of
// the whole list: the discovery cycle runs it for every phone every 750 ms.
#include "devices/DeviceRecord.h"

#include <QHash>
#include <QVarLengthArray>
#include <QVariantList>

#include <vector>

class MergedDeviceList {
public:
    explicit MergedDeviceList(qsizetype expectedSize);

    // Index of the first record that describes the same phone as `identity`; -1 when none does.
    qsizetype findSamePhone(const devices::PhysicalIdentity& identity) const;
    // `identity` is the record's own, as findSamePhone was just asked with it.
    void append(const QVariantMap& record, devices::PhysicalIdentity identity);
    void replace(qsizetype index, const QVariantMap& record);

    const QVariantList& records() const { return records_; }
    QVariantList takeRecords() { return std::move(records_); }

private:
    // A key is nearly always carried by one record; the positions of all that carry it.
    using Index = QHash<QString, QVarLengthArray<qsizetype, 2>>;
    enum class Field { Id, Udid, Serial };

    void addToIndex(qsizetype position);
    qsizetype firstWith(const Index& index, Field field, const QString& key, qsizetype best) const;

    QVariantList records_;
    std::vector<devices::PhysicalIdentity> identities_;
    Index byId_;
    Index byUdid_;
    Index bySerial_;
};
