#pragma once
// The operator's named device groups and each phone's group (at most one, by normalised UDID).
// "全部设备" and "未分组" are reserved for the views and are never groups of their own.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class LocalConfigStore;
class DeviceModel;

class DeviceGroupStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList names READ names NOTIFY changed)

public:
    DeviceGroupStore(LocalConfigStore* config, DeviceModel* model, QObject* parent = nullptr);

    QStringList names() const { return names_; }

    // Each answers empty text on success, else the text to show the operator.
    Q_INVOKABLE QString create(QString name);
    Q_INVOKABLE QString rename(QString oldName, QString newName);
    Q_INVOKABLE QString remove(QString name);
    Q_INVOKABLE QString assign(QStringList deviceIds, QString group);
    // `names` in Chinese collation order (pinyin), for the sidebar's sorted list. QML's
    // localeCompare ignores the locale, so the order is made here.
    Q_INVOKABLE QStringList sortedByName(const QStringList& names) const;

    // Empty when `name` may be used; `allowed` is the one existing name it may repeat.
    QString validateName(const QString& name, const QString& allowed) const;
    static QString keyFor(QString udid);
    QString groupForUdid(const QString& udid) const;
    QString persist();

signals:
    void changed();

private:
    void load();

    LocalConfigStore* config_;
    DeviceModel* model_;
    QStringList names_;
    QHash<QString, QString> assignments_;
};
