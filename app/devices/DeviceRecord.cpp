#include "devices/DeviceRecord.h"

#include "devices/DeviceStateWords.h"

#include <optional>

namespace devices {

namespace {

QString text(const QVariantMap& record, const QString& key)
{
    return record.value(key).toString();
}

// UDIDs are ASCII: upper-cased and stripped of '-' in one pass, without the intermediate strings
// of the general form. Nothing for other text, whose case mapping needs all of Unicode.
std::optional<QString> asciiUpperWithoutDashes(QStringView text)
{
    QString result(text.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    qsizetype length = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 0x80)
            return std::nullopt;
        if (unit != u'-')
            out[length++] = unit >= u'a' && unit <= u'z' ? char16_t(unit - (u'a' - u'A')) : unit;
    }
    result.truncate(length);
    return result;
}

std::optional<quint64> numericId(const QString& id)
{
    bool ok = false;
    const quint64 value = id.toULongLong(&ok, 10);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

} // namespace

bool isRetainedState(const QString& state)
{
    return state == states::projectionStarting || state == states::mirroringOnly || state == states::stopping
        || state == states::controlPreparing;
}

QString normalizedSerial(const QString& text)
{
    if (std::optional<QString> fast = asciiUpperWithoutDashes(text))
        return fast->trimmed();
    QString result = text;
    result.remove(QLatin1Char('-'));
    return result.trimmed().toUpper();
}

QString trimmedUpperSerial(const QString& text)
{
    const QStringView trimmed = QStringView(text).trimmed();
    if (std::optional<QString> fast = asciiUpperWithoutDashes(trimmed))
        return *fast;
    QString result = trimmed.toString().toUpper();
    result.remove(QLatin1Char('-'));
    return result;
}

QString usbInstanceSerial(const QVariantMap& record)
{
    const QString instanceId = text(record, keys::physicalInstanceId);
    if (instanceId.isEmpty())
        return QString();
    return normalizedSerial(instanceId.mid(instanceId.lastIndexOf(QLatin1Char('\\')) + 1));
}

PhysicalIdentity PhysicalIdentity::of(const QVariantMap& record)
{
    return {text(record, keys::id), normalizedSerial(text(record, keys::udid)),
            usbInstanceSerial(record)};
}

bool PhysicalIdentity::samePhoneAs(const PhysicalIdentity& other) const
{
    if (!id.isEmpty() && id == other.id)
        return true;
    if (!udid.isEmpty() && udid == other.udid)
        return true;
    if (!serial.isEmpty() && (serial == other.serial || serial == other.udid))
        return true;
    return !other.serial.isEmpty() && other.serial == udid;
}

bool samePhysicalDevice(const QVariantMap& a, const QVariantMap& b)
{
    return PhysicalIdentity::of(a).samePhoneAs(PhysicalIdentity::of(b));
}

bool hasUsefulName(const QVariantMap& record)
{
    const QString name = text(record, keys::name).trimmed();
    return !name.isEmpty() && name.compare(QLatin1String("iPhone"), Qt::CaseInsensitive) != 0
        && !name.startsWith(QLatin1String("Apple Mobile Device"), Qt::CaseInsensitive);
}

QVariantMap mergeDeviceRecords(const QVariantMap& existing, const QVariantMap& incoming)
{
    const bool incomingIsBase = incoming.value(keys::lockdownAccessible).toBool()
            && !existing.value(keys::lockdownAccessible).toBool()
        ? true
        : hasUsefulName(incoming) && !hasUsefulName(existing);
    const QVariantMap& base = incomingIsBase ? incoming : existing;
    const QVariantMap& donor = incomingIsBase ? existing : incoming;

    QVariantMap result = base;
    for (auto it = donor.cbegin(); it != donor.cend(); ++it) {
        const auto current = result.constFind(it.key());
        const bool missing = current == result.cend() || !current->isValid()
            || (current->typeId() == QMetaType::QString && current->toString().isEmpty());
        if (missing)
            result.insert(it.key(), it.value());
    }
    if (!hasUsefulName(result) && hasUsefulName(donor))
        result.insert(keys::name, donor.value(keys::name));
    const QString existingId = text(existing, keys::id);
    if (!existingId.isEmpty())
        result.insert(keys::id, existingId);
    return result;
}

DeviceOrderKey DeviceOrderKey::of(const QVariantMap& record)
{
    const QString id = text(record, keys::id);
    return {numericId(id), id, normalizedSerial(text(record, keys::udid))};
}

bool DeviceOrderKey::operator<(const DeviceOrderKey& other) const
{
    if (number.has_value() != other.number.has_value())
        return number.has_value();
    if (number && *number != *other.number)
        return *number < *other.number;
    if (id != other.id)
        return id < other.id;
    return udid < other.udid;
}

bool deviceOrderLess(const QVariantMap& a, const QVariantMap& b)
{
    return DeviceOrderKey::of(a) < DeviceOrderKey::of(b);
}

} // namespace devices
