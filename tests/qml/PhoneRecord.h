#pragma once
// A phone as discovery hands it to the device model: USB phones carry a UDID, lockdown access and
// an empty detail; AirPlay phones an "airplay://" id.
#include <QString>
#include <QVariantMap>

namespace tavrin::test {

inline QVariantMap phoneRecord(const QString& id, const QString& name, const QString& source, const QString& state)
{
    const bool usb = source == QLatin1String("USB");
    QVariantMap record{{QStringLiteral("id"), id},
                       {QStringLiteral("udid"), usb ? QStringLiteral("00008101-000A1D2E3F4A5B%1").arg(id)
                                                    : QStringLiteral("airplay://%1").arg(id)},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("osVersion"), QStringLiteral("17.4")},
                       {QStringLiteral("productType"), QStringLiteral("iPhone14,2")},
                       {QStringLiteral("source"), source},
                       {QStringLiteral("state"), state}};
    if (usb) {
        record.insert(QStringLiteral("lockdownAccessible"), true);
        record.insert(QStringLiteral("detail"), QString());
    }
    return record;
}

} // namespace tavrin::test
