#include "shell/LocalConfigStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace {

constexpr int saveDelayMs = 300;
const QString versionKey = QStringLiteral("version");
constexpr int supportedVersion = 1;

QStringList keyPath(const QString& key)
{
    return key.split(QLatin1Char('.'), Qt::SkipEmptyParts);
}

QJsonValue nestedValue(const QJsonObject& object, const QStringList& path)
{
    QJsonValue current = object;
    for (const QString& segment : path) {
        if (!current.isObject())
            return QJsonValue(QJsonValue::Undefined);
        current = current.toObject().value(segment);
    }
    return current;
}

QJsonObject withNestedValue(QJsonObject object, const QStringList& path, int index, const QJsonValue& value)
{
    const QString& name = path.at(index);
    if (index == path.size() - 1) {
        object.insert(name, value);
        return object;
    }
    // A member of any other type in the way gives way to an object holding only the new branch.
    const QJsonObject child = object.value(name).toObject();
    object.insert(name, withNestedValue(child, path, index + 1, value));
    return object;
}

} // namespace

LocalConfigStore::LocalConfigStore(QObject* parent)
    : QObject(parent)
{
    saveTimer_ = new QTimer(this);
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(saveDelayMs);
    connect(saveTimer_, &QTimer::timeout, this, [this] { flush(); });
    filePath_ = QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                    .filePath(QStringLiteral("config.json"));
    load();
}

LocalConfigStore::~LocalConfigStore()
{
    if (dirty_)
        flush();
}

void LocalConfigStore::load()
{
    QFile file(filePath_);
    if (!file.exists())
        return;
    auto block = [this](const QString& text) {
        root_ = QJsonObject();
        writeBlocked_ = true;
        setError(text);
    };
    if (!file.open(QIODevice::ReadOnly)) {
        block(file.errorString());
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        block(QStringLiteral("配置文件 JSON 无效：") + parseError.errorString());
        return;
    }
    if (!document.isObject()) {
        block(QStringLiteral("配置文件根节点必须是 JSON 对象"));
        return;
    }
    root_ = document.object();
    if (root_.value(versionKey).toInt(0) != supportedVersion)
        block(QStringLiteral("配置文件版本不受支持"));
}

QJsonValue LocalConfigStore::value(const QString& key, const QJsonValue& defaultValue) const
{
    const QStringList path = keyPath(key);
    if (path.isEmpty())
        return defaultValue;
    const QJsonValue stored = nestedValue(root_, path);
    return stored.isUndefined() ? defaultValue : stored;
}

void LocalConfigStore::setValue(const QString& key, const QJsonValue& value)
{
    const QStringList path = keyPath(key);
    if (writeBlocked_ || path.isEmpty() || path.first() == versionKey)
        return;
    if (nestedValue(root_, path) == value)
        return;
    root_ = withNestedValue(root_, path, 0, value);
    dirty_ = true;
    saveTimer_->start();
}

bool LocalConfigStore::flush()
{
    if (!dirty_)
        return true;
    if (!QDir().mkpath(QFileInfo(filePath_).absolutePath())) {
        setError(QStringLiteral("无法创建配置目录"));
        return false;
    }
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(file.errorString());
        return false;
    }
    QJsonObject document = root_;
    document.insert(versionKey, supportedVersion);
    const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        setError(file.errorString());
        file.cancelWriting();
        return false;
    }
    dirty_ = false;
    setError(QString());
    return true;
}

QString LocalConfigStore::saveNow()
{
    if (writeBlocked_)
        return error_;
    return flush() ? QString() : error_;
}

void LocalConfigStore::setError(const QString& text)
{
    if (error_ == text)
        return;
    error_ = text;
    emit errorChanged();
}
