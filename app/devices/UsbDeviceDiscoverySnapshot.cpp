// The merge of the core's device list and the debounced physical phones into the model's wired
// records.
#include "devices/UsbDeviceDiscovery.h"

#include "devices/DeviceIdentityStore.h"
#include "devices/DeviceModel.h"
#include "devices/DeviceRecord.h"
#include "devices/DeviceStateWords.h"
#include "devices/UsbProjectionActivity.h"

#include <QHash>
#include <QSet>

namespace {

const QString udidKey = QStringLiteral("udid");
const QString stateKey = QStringLiteral("state");
const QString sourceCore = QStringLiteral("core");
const QString sourcePhysical = QStringLiteral("physical");
const QString usbSource = QStringLiteral("USB");

QString udidOf(const QVariantMap& record)
{
    return record.value(udidKey).toString();
}

bool sameNormalizedIgnoringCase(const QString& normalized, const QVariantMap& record)
{
    return devices::normalizedSerial(udidOf(record)).compare(normalized, Qt::CaseInsensitive) == 0;
}


void copyPresence(QVariantMap& target, const QVariantMap& physical)
{
    target.insert(QStringLiteral("physicalInstanceId"), physical.value(QStringLiteral("instanceId")));
    target.insert(QStringLiteral("presence"), physical.value(QStringLiteral("presence")));
    target.insert(QStringLiteral("connectionEpoch"), physical.value(QStringLiteral("connectionEpoch")));
}

QVariantMap coreBackedRecord(const QVariantMap& core, const QVariantMap& physical, const QString& id,
                             const QString& osVersion)
{
    const bool pair = core.value(QStringLiteral("pairRecordPresent")).toBool();
    const bool lock = core.value(QStringLiteral("lockdownAccessible")).toBool();
    const int coreState = core.value(stateKey, 0).toInt();
    QString name = core.value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        name = core.value(QStringLiteral("productType")).toString();
    QVariantMap record{{QStringLiteral("id"), id},
                       {udidKey, udidOf(core)},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("source"), usbSource},
                       {QStringLiteral("group"), devices::ungroupedGroup},
                       {QStringLiteral("osVersion"), osVersion},
                       {QStringLiteral("lockdownAccessible"), lock},
                       {QStringLiteral("pairRecordPresent"), pair},
                       {QStringLiteral("wallpaper"), 0}};
    if (pair && !lock) {
        record.insert(stateKey, devices::states::communicationFault);
        record.insert(QStringLiteral("detail"),
                      QStringLiteral("手机已配对，但 Apple 管理通道暂时不可用；正在独立检查 USB 投屏接口。"));
        record.insert(QStringLiteral("communicationReady"), false);
    } else {
        record.insert(stateKey, coreState >= 3 && lock ? devices::states::readyToMirror : devices::states::awaitingTrust);
        record.insert(QStringLiteral("detail"), core.value(QStringLiteral("status")).toString());
    }
    copyPresence(record, physical);
    return record;
}

QVariantMap placeholderRecord(const QVariantMap& physical, const QString& id)
{
    QVariantMap record{{QStringLiteral("id"), id},
                       {udidKey, udidOf(physical)},
                       {QStringLiteral("name"), physical.value(QStringLiteral("name")).toString()},
                       {QStringLiteral("source"), usbSource},
                       {QStringLiteral("group"), devices::ungroupedGroup},
                       {stateKey, devices::states::communicationFault},
                       {QStringLiteral("detail"),
                        QStringLiteral("Apple 管理通道暂不可用，正在独立检查 USB 投屏接口；建立控制时再检查手机信任状态。")},
                       {QStringLiteral("lockdownAccessible"), false},
                       {QStringLiteral("communicationReady"), false},
                       {QStringLiteral("wallpaper"), 0}};
    copyPresence(record, physical);
    return record;
}

} // namespace

QString UsbDeviceDiscovery::displayIdFor(const QString& udid, const QString& source)
{
    if (const auto exact = idByUdid.constFind(udid); exact != idByUdid.constEnd())
        return *exact;
    const QString normalized = devices::normalizedSerial(udid);
    QString id;
    bool found = false;
    for (auto it = idByUdid.constBegin(); it != idByUdid.constEnd(); ++it) {
        if (devices::normalizedSerial(it.key()) == normalized) {
            id = it.value();
            found = true;
            break;
        }
    }
    if (!found && identityStore)
        id = identityStore->idForUdid(udid);
    idByUdid.insert(udid, id);
    emit diagnostic(QStringLiteral("event=device_id_map source=%1 id=%2 serial_fp=%3")
                        .arg(source, id, serialFingerprint(udid)));
    return id;
}

void UsbDeviceDiscovery::applySnapshot()
{
    // The normal form is upper-case already, so equal normal forms are equal ignoring case.
    QList<QVariantMap> physical;
    QHash<QString, qsizetype> physicalByPhone; // the first record of each normalised UDID
    physical.reserve(visiblePhysical.size());
    for (const QVariant& value : std::as_const(visiblePhysical)) {
        physical.append(value.toMap());
        const QString phone = devices::normalizedSerial(udidOf(physical.last()));
        if (!physicalByPhone.contains(phone))
            physicalByPhone.insert(phone, physical.size() - 1);
    }

    QVariantList output;
    QSet<QString> outputPhones; // normalised UDIDs of `output`
    for (const QVariant& value : std::as_const(coreDevices)) {
        const QVariantMap core = value.toMap();
        const QString udid = udidOf(core);
        if (udid.isEmpty() || !core.value(QStringLiteral("usbConnected")).toBool())
            continue;
        const QString version = core.value(QStringLiteral("osVersion")).toString().trimmed();
        if (!version.isEmpty())
            osVersionByUdid.insert(udid, version);
        const QString normalized = devices::normalizedSerial(udid);
        const auto match = physicalByPhone.constFind(normalized);
        if (match == physicalByPhone.constEnd() || physical[*match].isEmpty())
            continue;
        const QString id = displayIdFor(udid, sourceCore);
        output.append(coreBackedRecord(core, physical[*match], id, osVersionByUdid.value(udid)));
        outputPhones.insert(normalized);
    }

    const QVariantList before = projection && model ? model->devices() : QVariantList();
    for (const QVariantMap& candidate : std::as_const(physical)) {
        const QString normalized = devices::normalizedSerial(udidOf(candidate));
        if (outputPhones.contains(normalized))
            continue;
        const bool mirrored = std::any_of(before.begin(), before.end(), [&](const QVariant& value) {
            const QVariantMap device = value.toMap();
            return sameNormalizedIgnoringCase(normalized, device)
                && projection->active(device.value(QStringLiteral("id")).toString());
        });
        if (mirrored)
            continue;
        const QString id = displayIdFor(udidOf(candidate), sourcePhysical);
        output.append(placeholderRecord(candidate, id));
        outputPhones.insert(normalized);
    }

    if (model)
        model->setDevices(output);

    const qsizetype total = output.size();
    const qsizetype faulty = std::count_if(output.begin(), output.end(), [](const QVariant& value) {
        return value.toMap().value(stateKey).toString() == devices::states::communicationFault;
    });
    if (total == 0)
        setStatus(QStringLiteral("未发现已连接的 iPhone。"));
    else if (faulty == 0)
        setStatus(QStringLiteral("已识别 %1 台 USB 设备。").arg(total));
    else
        setStatus(QStringLiteral("系统已识别 %1 台设备，其中 %2 台尚未接入 Apple USB 通信服务。").arg(total).arg(faulty));
}
