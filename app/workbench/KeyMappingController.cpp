// The mapping store and its editing: construction, the QML's properties, save and delete.
#include "workbench/KeyMappingController.h"

#include "control/UsbControlController.h"
#include "devices/DeviceModel.h"
#include "shell/LocalConfigStore.h"
#include "shell/LogController.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeySequence>

#include <cmath>

namespace {

const QString storeKey = QStringLiteral("control.keyMappings");
constexpr int maxNameLength = 32;
constexpr int maxKeyLength = 20;
constexpr int defaultDuration = 120;

bool sameKey(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool knownAction(const QString& action)
{
    static const QStringList actions{QStringLiteral("tap"), QStringLiteral("double"), QStringLiteral("long"),
                                     QStringLiteral("hold"), QStringLiteral("swipe")};
    return actions.contains(action);
}

// A request's number, or NaN when it carries something that is not one, so that the range check
// refuses it; a missing field takes its default.
double numberField(const QVariantMap& request, const QString& name, double fallback)
{
    const QVariant value = request.value(name);
    if (!value.isValid())
        return fallback;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? number : std::nan("");
}

bool percentage(double value)
{
    return std::isfinite(value) && value >= 0 && value <= 100;
}

} // namespace

KeyMappingController::KeyMappingController(DeviceModel* model, UsbControlController* control,
                                           LocalConfigStore* config, LogController* log, QObject* parent)
    : QObject(parent), model_(model), control_(control), config_(config), log_(log)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    connect(model_, &DeviceModel::activeIdChanged, this, [this] {
        releaseAll();
        emit changed();
    });
    connect(model_, &DeviceModel::devicesChanged, this, &KeyMappingController::changed);
    connect(control_, &UsbControlController::changed, this, &KeyMappingController::changed);
}

QString KeyMappingController::deviceId() const
{
    return model_->activeId();
}

QVariantList KeyMappingController::mappings() const
{
    return mappingsOf(model_->activeId());
}

QVariantList KeyMappingController::mappingsOf(const QString& id) const
{
    QVariantList list;
    if (id.isEmpty())
        return list;
    const QJsonArray stored = config_->value(storeKey, QJsonObject()).toObject().value(id).toArray();
    for (const QJsonValue& entry : stored)
        list.append(entry.toObject().toVariantMap());
    return list;
}

QVariantMap KeyMappingController::mappingForKey(const QString& key) const
{
    for (const QVariant& entry : mappings()) {
        const QVariantMap mapping = entry.toMap();
        if (sameKey(mapping.value(QStringLiteral("key")).toString(), key))
            return mapping;
    }
    return {};
}

void KeyMappingController::persist(const QString& id, const QVariantList& list)
{
    QJsonArray array;
    for (const QVariant& entry : list)
        array.append(QJsonObject::fromVariantMap(entry.toMap()));
    QJsonObject all = config_->value(storeKey, QJsonObject()).toObject();
    all.insert(id, array);
    config_->setValue(storeKey, all);
}

void KeyMappingController::setStatus(const QString& text)
{
    if (status_ == text)
        return;
    status_ = text;
    emit changed();
}

void KeyMappingController::record(const QString& id, const QString& message)
{
    if (log_ != nullptr)
        log_->record(QStringLiteral("键位映射 %1").arg(id), message);
}

bool KeyMappingController::saveMapping(const QVariantMap& request)
{
    const QString id = model_->activeId();
    const QString name = request.value(QStringLiteral("name")).toString().trimmed();
    const QKeySequence sequence =
        QKeySequence::fromString(request.value(QStringLiteral("key")).toString().trimmed(), QKeySequence::PortableText);
    const QString key = sequence.toString(QKeySequence::PortableText);
    const QString action = request.value(QStringLiteral("action")).toString();
    const QString editedKey = request.value(QStringLiteral("originalKey")).toString().trimmed();
    const QVariant durationField = request.value(QStringLiteral("duration"));
    bool durationIsNumber = true;
    const int duration = durationField.isValid() ? durationField.toInt(&durationIsNumber) : defaultDuration;
    const double x = numberField(request, QStringLiteral("x"), 50);
    const double y = numberField(request, QStringLiteral("y"), 50);
    const double x2 = numberField(request, QStringLiteral("x2"), 70);
    const double y2 = numberField(request, QStringLiteral("y2"), 50);

    if (id.isEmpty()) {
        setStatus(QStringLiteral("请先连接并选择目标 iPhone"));
        return false;
    }
    if (name.isEmpty() || name.size() > maxNameLength || key.isEmpty() || key.size() > maxKeyLength
        || sequence.count() != 1) {
        setStatus(QStringLiteral("请输入映射名称与按键；名称最多 32 字，按键最多 20 字"));
        return false;
    }
    if (!knownAction(action)) {
        setStatus(QStringLiteral("不支持的映射动作"));
        return false;
    }
    if (!percentage(x) || !percentage(y) || !percentage(x2) || !percentage(y2) || !durationIsNumber || duration < 1
        || duration > 10000) {
        setStatus(QStringLiteral("坐标需为 0–100%，持续时间需为 1–10000 毫秒"));
        return false;
    }
    QVariantList list = mappingsOf(id);
    for (const QVariant& entry : list) {
        const QString stored = entry.toMap().value(QStringLiteral("key")).toString();
        if (sameKey(stored, key) && !sameKey(stored, editedKey)) {
            setStatus(QStringLiteral("该设备已使用此触发按键"));
            return false;
        }
    }

    const QVariantMap mapping{{QStringLiteral("name"), name}, {QStringLiteral("key"), key},
                              {QStringLiteral("action"), action}, {QStringLiteral("duration"), duration},
                              {QStringLiteral("x"), x}, {QStringLiteral("y"), y},
                              {QStringLiteral("x2"), x2}, {QStringLiteral("y2"), y2}};
    qsizetype replaced = -1;
    if (!editedKey.isEmpty()) {
        for (qsizetype i = 0; i < list.size() && replaced < 0; ++i) {
            if (sameKey(list[i].toMap().value(QStringLiteral("key")).toString(), editedKey))
                replaced = i;
        }
    }
    if (replaced >= 0)
        list[replaced] = mapping;
    else
        list.append(mapping);
    persist(id, list);
    setStatus(QStringLiteral("映射已保存到本机配置"));
    record(id, QStringLiteral("已保存 %1 → %2").arg(key, name));
    emit changed();
    return true;
}

bool KeyMappingController::deleteMapping(const QString& key)
{
    const QString id = model_->activeId();
    if (id.isEmpty()) {
        setStatus(QStringLiteral("没有选中的设备"));
        return false;
    }
    QVariantList list = mappingsOf(id);
    const qsizetype before = list.size();
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (sameKey(list[i].toMap().value(QStringLiteral("key")).toString(), key))
            list.removeAt(i);
    }
    if (list.size() == before) {
        setStatus(QStringLiteral("请先选择要删除的映射"));
        return false;
    }
    persist(id, list);
    setStatus(QStringLiteral("映射已删除"));
    record(id, QStringLiteral("已删除按键 %1").arg(key));
    emit changed();
    return true;
}
