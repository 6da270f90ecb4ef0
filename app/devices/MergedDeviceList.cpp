#include "devices/MergedDeviceList.h"

MergedDeviceList::MergedDeviceList(qsizetype expectedSize)
{
    records_.reserve(expectedSize);
    identities_.reserve(static_cast<size_t>(expectedSize));
    byId_.reserve(expectedSize);
    byUdid_.reserve(expectedSize);
    bySerial_.reserve(expectedSize);
}

qsizetype MergedDeviceList::findSamePhone(const devices::PhysicalIdentity& identity) const
{
    // The rules of samePhoneAs, each answered from the index of the field it compares.
    qsizetype best = -1;
    if (!identity.id.isEmpty())
        best = firstWith(byId_, Field::Id, identity.id, best);
    if (!identity.udid.isEmpty()) {
        best = firstWith(byUdid_, Field::Udid, identity.udid, best);
        best = firstWith(bySerial_, Field::Serial, identity.udid, best);
    }
    if (!identity.serial.isEmpty()) {
        best = firstWith(bySerial_, Field::Serial, identity.serial, best);
        best = firstWith(byUdid_, Field::Udid, identity.serial, best);
    }
    return best;
}

qsizetype MergedDeviceList::firstWith(const Index& index, Field field, const QString& key, qsizetype best) const
{
    const auto found = index.constFind(key);
    if (found == index.cend())
        return best;
    for (qsizetype position : *found) {
        // A replaced record may no longer carry the key it was indexed under.
        const devices::PhysicalIdentity& identity = identities_[static_cast<size_t>(position)];
        const QString& value = field == Field::Id ? identity.id : field == Field::Udid ? identity.udid : identity.serial;
        const bool current = value == key;
        if (current && (best < 0 || position < best))
            best = position;
    }
    return best;
}

void MergedDeviceList::append(const QVariantMap& record, devices::PhysicalIdentity identity)
{
    records_.append(record);
    identities_.push_back(std::move(identity));
    addToIndex(records_.size() - 1);
}

void MergedDeviceList::replace(qsizetype index, const QVariantMap& record)
{
    records_[index] = record;
    devices::PhysicalIdentity identity = devices::PhysicalIdentity::of(record);
    const devices::PhysicalIdentity& old = identities_[static_cast<size_t>(index)];
    const bool sameKeys = identity.id == old.id && identity.udid == old.udid && identity.serial == old.serial;
    identities_[static_cast<size_t>(index)] = std::move(identity);
    if (!sameKeys)
        addToIndex(index);
}

void MergedDeviceList::addToIndex(qsizetype position)
{
    const devices::PhysicalIdentity& identity = identities_[static_cast<size_t>(position)];
    const auto add = [position](Index& index, const QString& key) {
        if (key.isEmpty())
            return;
        auto& positions = index[key];
        if (!positions.contains(position))
            positions.append(position);
    };
    add(byId_, identity.id);
    add(byUdid_, identity.udid);
    add(bySerial_, identity.serial);
}
