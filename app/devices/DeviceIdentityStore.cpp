#include "devices/DeviceIdentityStore.h"

#include "devices/DeviceRecord.h"
#include "shell/LocalConfigStore.h"

#include <QSet>

#include <algorithm>

namespace {

const QString displayIdsKey = QStringLiteral("devices.displayIds");
constexpr int largestStoredNumber = 999999;

QString displayIdText(int number)
{
    return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

} // namespace

DeviceIdentityStore::DeviceIdentityStore(LocalConfigStore* config)
    : config_(config)
{
    const QJsonObject stored = config_->value(displayIdsKey, QJsonObject()).toObject();
    QSet<int> usedNumbers;
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        bool ok = false;
        const int number = it.value().toString().toInt(&ok, 10);
        if (!ok || number < 1 || number > largestStoredNumber || usedNumbers.contains(number))
            continue;
        const QString key = devices::trimmedUpperSerial(it.key());
        if (key.isEmpty() || ids_.contains(key))
            continue;
        ids_.insert(key, displayIdText(number));
        usedNumbers.insert(number);
        nextNumber_ = std::max(nextNumber_, number + 1);
    }
}

QString DeviceIdentityStore::idForUdid(QString udid)
{
    const QString key = devices::trimmedUpperSerial(udid);
    if (key.isEmpty())
        return QString();
    const QString known = ids_.value(key).toString();
    if (!known.isEmpty())
        return known;
    const QString id = displayIdText(nextNumber_++);
    ids_.insert(key, id);
    config_->setValue(displayIdsKey, ids_);
    return id;
}
