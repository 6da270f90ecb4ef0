#include "devices/DevicePresenceRegistry.h"

#include "devices/DeviceRecord.h"

#include <QSet>

#include <algorithm>

namespace {

const QString udidKey = QStringLiteral("udid");
const QString presenceKey = QStringLiteral("presence");
const QString epochKey = QStringLiteral("connectionEpoch");

} // namespace

QString DevicePresenceRegistry::key(QString serial)
{
    return devices::normalizedSerial(serial);
}

bool DevicePresenceRegistry::retained(const Entry& entry, qint64 now)
{
    if (entry.present)
        return true;
    if (entry.missingSinceMs < 0)
        return false;
    return std::max(entry.missingSinceMs + GraceMs, entry.reenumerationDeadlineMs) > now;
}

void DevicePresenceRegistry::observe(const QVariantList& records, qint64 now)
{
    QSet<QString> seen;
    for (const QVariant& value : records) {
        const QVariantMap record = value.toMap();
        const QString phone = key(record.value(udidKey).toString());
        if (phone.isEmpty() || seen.contains(phone))
            continue;
        seen.insert(phone);
        auto found = entries.find(phone);
        if (found == entries.end())
            found = entries.insert(phone, Entry{});
        else if (!retained(*found, now))
            ++found->connectionEpoch;
        if (!found->present && found->missingSinceMs >= 0)
            found->reenumerationDeadlineMs = 0;
        found->record = record;
        found->present = true;
        found->missingSinceMs = -1;
    }
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (seen.contains(it.key()))
            continue;
        if (it->present)
            it->missingSinceMs = now;
        it->present = false;
    }
}

QVariantList DevicePresenceRegistry::visible(qint64 now) const
{
    QVariantList list;
    for (const Entry& entry : entries) {
        if (!retained(entry, now))
            continue;
        QVariantMap record = entry.record;
        record.insert(epochKey, QVariant::fromValue<quint64>(entry.connectionEpoch));
        if (entry.present)
            record.insert(presenceKey, QStringLiteral("Present"));
        else if (entry.reenumerationDeadlineMs > now)
            record.insert(presenceKey, QStringLiteral("Reenumerating"));
        else
            record.insert(presenceKey, QStringLiteral("Unknown"));
        list.append(record);
    }
    return list;
}

quint64 DevicePresenceRegistry::epoch(const QString& serial) const
{
    const auto found = entries.constFind(key(serial));
    return found == entries.constEnd() ? 1 : found->connectionEpoch;
}

void DevicePresenceRegistry::expectReenumeration(const QString& serial, qint64 deadline)
{
    const auto found = entries.find(key(serial));
    if (found != entries.end())
        found->reenumerationDeadlineMs = std::max(found->reenumerationDeadlineMs, deadline);
}

void DevicePresenceRegistry::finishReenumeration(const QString& serial)
{
    const auto found = entries.find(key(serial));
    if (found != entries.end())
        found->reenumerationDeadlineMs = 0;
}
