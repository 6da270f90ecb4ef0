#pragma once
// The phone behind each device id: the "udid" of the id's record, trimmed, upper-cased, without
// '-' (empty for an id without a record or without a serial). Input fanned out to many phones
// asks this for every phone at every move, so the whole list is read once per change of it and
// each question is one hash look-up. The first record of an id is the one the model's look-up
// gives, so it is the one that counts here too.
#include <QHash>
#include <QString>

#include "control/DeviceListSnapshot.h"

class DeviceModel;

class DeviceIdentityTable {
public:
    explicit DeviceIdentityTable(const DeviceModel* model) : model_(model) {}

    QString identityFor(const QString& id) const;

private:
    const DeviceModel* model_;
    mutable DeviceListSnapshot from_;
    mutable QHash<QString, QString> identities_;
};
