#pragma once
// The record of one phone (a string-keyed map: "id", "udid", "name", "source", "state", ...) and
// the rules that join records of one physical phone and order the list.
#include <QString>
#include <QVariantMap>

#include <optional>

namespace devices {

// The keys of a device record that the model reads and writes.
namespace keys {
inline const QString id = QStringLiteral("id");
inline const QString udid = QStringLiteral("udid");
inline const QString name = QStringLiteral("name");
inline const QString source = QStringLiteral("source");
inline const QString state = QStringLiteral("state");
inline const QString group = QStringLiteral("group");
inline const QString lockdownAccessible = QStringLiteral("lockdownAccessible");
inline const QString physicalInstanceId = QStringLiteral("physicalInstanceId");
} // namespace keys

// The source filter that shows every phone.
inline const QString allSources = QStringLiteral("全部");

// Device states that keep a mirrored phone in the list while its producer stops reporting it.
bool isRetainedState(const QString& state);

// A UDID or serial in the form used to compare phones: '-' removed, trimmed, upper-cased.
QString normalizedSerial(const QString& text);
// The same characters taken in another order (trimmed, upper-cased, then '-' removed), as the
// display id store and the list model key phones; differs only next to white space.
QString trimmedUpperSerial(const QString& text);

// What tells one phone from another, computed once per record for lists that compare often.
struct PhysicalIdentity {
    QString id;
    QString udid;   // normalised
    QString serial; // normalised, from the USB instance id

    static PhysicalIdentity of(const QVariantMap& record);
    bool samePhoneAs(const PhysicalIdentity& other) const;
};

// The fields of the device order, computed once per record for sorting.
struct DeviceOrderKey {
    std::optional<quint64> number;
    QString id;
    QString udid; // normalised

    static DeviceOrderKey of(const QVariantMap& record);
    bool operator<(const DeviceOrderKey& other) const;
};

// The normalised serial at the end of the record's "physicalInstanceId"; empty without one.
QString usbInstanceSerial(const QVariantMap& record);
bool samePhysicalDevice(const QVariantMap& a, const QVariantMap& b);
bool hasUsefulName(const QVariantMap& record);
// Joins two records of one phone; the existing record always keeps its display id.
QVariantMap mergeDeviceRecords(const QVariantMap& existing, const QVariantMap& incoming);
// The device list's order: numeric ids by value first, then by id text, then by UDID.
bool deviceOrderLess(const QVariantMap& a, const QVariantMap& b);

} // namespace devices
