#pragma once
// Per-phone profiles chosen by the operator: a display alias that replaces the phone's own name in
// the device list, and the preferred projection and control sources (stored and shown only).
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

class LocalConfigStore;
class DeviceModel;

class DeviceProfileStore : public QObject {
    Q_OBJECT

public:
    DeviceProfileStore(LocalConfigStore* config, DeviceModel* model, QObject* parent = nullptr);

    static QString keyFor(QString udid);
    QString aliasForUdid(const QString& udid) const;

    Q_INVOKABLE QVariantMap profileFor(QString deviceId) const;
    // Empty on success, else the text to show the operator.
    Q_INVOKABLE QString save(QString deviceId, QString alias, QString projectionSource, QString controlSource);

signals:
    void profilesChanged();

private:
    LocalConfigStore* config_;
    DeviceModel* model_;
    QJsonObject profiles_;
};
