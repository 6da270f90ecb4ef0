#include "devices/DeviceProfileStore.h"

#include "devices/DeviceModel.h"
#include "devices/DeviceRecord.h"
#include "shell/LocalConfigStore.h"

#include <QStringList>

namespace {

const QString profilesKey = QStringLiteral("deviceProfiles");
const QString aliasKey = QStringLiteral("alias");
const QString projectionSourceKey = QStringLiteral("projectionSource");
const QString controlSourceKey = QStringLiteral("controlSource");
constexpr qsizetype longestAlias = 32;

QString storedOr(const QJsonObject& profile, const QString& member, const QString& fallback)
{
    const QJsonValue value = profile.value(member);
    return value.isString() ? value.toString() : fallback;
}

} // namespace

DeviceProfileStore::DeviceProfileStore(LocalConfigStore* config, DeviceModel* model, QObject* parent)
    : QObject(parent)
    , config_(config)
    , model_(model)
    , profiles_(config->value(profilesKey, QJsonValue()).toObject())
{
}

QString DeviceProfileStore::keyFor(QString udid)
{
    return devices::normalizedSerial(udid);
}

QString DeviceProfileStore::aliasForUdid(const QString& udid) const
{
    return profiles_.value(keyFor(udid)).toObject().value(aliasKey).toString();
}

QVariantMap DeviceProfileStore::profileFor(QString deviceId) const
{
    const QVariantMap record = model_->deviceById(deviceId);
    if (record.isEmpty())
        return QVariantMap();
    const QJsonObject stored = profiles_.value(keyFor(record.value(QStringLiteral("udid")).toString())).toObject();
    const bool airPlay = record.value(QStringLiteral("source")).toString() == QLatin1String("AirPlay");
    return {
        {aliasKey, storedOr(stored, aliasKey, record.value(QStringLiteral("name")).toString())},
        {projectionSourceKey,
         storedOr(stored, projectionSourceKey, airPlay ? QStringLiteral("airplay") : QStringLiteral("usb"))},
        {controlSourceKey, storedOr(stored, controlSourceKey, QStringLiteral("usb"))},
    };
}

QString DeviceProfileStore::save(QString deviceId, QString alias, QString projectionSource, QString controlSource)
{
    const QString key = keyFor(model_->deviceById(deviceId).value(QStringLiteral("udid")).toString());
    if (key.isEmpty())
        return QStringLiteral("找不到可保存的设备身份。");
    const QString trimmedAlias = alias.trimmed();
    if (trimmedAlias.isEmpty() || trimmedAlias.size() > longestAlias)
        return QStringLiteral("显示名称需为 1–32 个字符。");
    if (!QStringList{QStringLiteral("usb"), QStringLiteral("airplay")}.contains(projectionSource))
        return QStringLiteral("投屏来源无效。");
    if (!QStringList{QStringLiteral("usb"), QStringLiteral("ble"), QStringLiteral("wireless")}.contains(controlSource))
        return QStringLiteral("控制来源无效。");

    profiles_.insert(key, QJsonObject{{aliasKey, trimmedAlias},
                                      {projectionSourceKey, projectionSource},
                                      {controlSourceKey, controlSource}});
    config_->setValue(profilesKey, profiles_);
    const QString failure = config_->saveNow();
    // Where the file could not be loaded the profile still holds for this run, so the list shows it.
    if (failure.isEmpty() || config_->isWriteBlocked())
        emit profilesChanged();
    return failure.isEmpty() ? QString() : QStringLiteral("保存失败：") + failure;
}
