#pragma once
// Device records as discovery and the wireless refresh hand them to the device model.
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tavrin::test {

inline QVariantMap usbPhone(const QString& id, const QString& udid, const QString& name = QStringLiteral("Ann's iPhone"),
                            const QString& state = QStringLiteral("待投屏"))
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("udid"), udid},
            {QStringLiteral("name"), name},
            {QStringLiteral("osVersion"), QStringLiteral("17.4")},
            {QStringLiteral("source"), QStringLiteral("USB")},
            {QStringLiteral("group"), QStringLiteral("未分组")},
            {QStringLiteral("state"), state},
            {QStringLiteral("detail"), QString()},
            {QStringLiteral("lockdownAccessible"), true},
            {QStringLiteral("pairRecordPresent"), true},
            {QStringLiteral("wallpaper"), 0},
            {QStringLiteral("physicalInstanceId"), QStringLiteral("USB\\VID_05AC&PID_12A8\\") + QString(udid).remove('-')},
            {QStringLiteral("presence"), QStringLiteral("Present")},
            {QStringLiteral("connectionEpoch"), QVariant::fromValue<quint64>(1)}};
}

inline QVariantMap airPlaySender(const QString& id, const QString& deviceId, const QString& name)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("udid"), QStringLiteral("airplay://") + deviceId},
            {QStringLiteral("name"), name},
            {QStringLiteral("productType"), QStringLiteral("iPhone15,2")},
            {QStringLiteral("osVersion"), QStringLiteral("17.0")},
            {QStringLiteral("source"), QStringLiteral("AirPlay")},
            {QStringLiteral("group"), QStringLiteral("未分组")},
            {QStringLiteral("state"), QStringLiteral("已连接")}};
}

inline QVariantMap with(QVariantMap record, const QString& key, const QVariant& value)
{
    record.insert(key, value);
    return record;
}

inline QVariantList listOf(std::initializer_list<QVariantMap> records)
{
    QVariantList list;
    for (const QVariantMap& record : records)
        list.append(record);
    return list;
}

inline QStringList idsOf(const QVariantList& records)
{
    QStringList ids;
    for (const QVariant& record : records)
        ids.append(record.toMap().value(QStringLiteral("id")).toString());
    return ids;
}

} // namespace tavrin::test
