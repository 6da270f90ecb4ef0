#pragma once
// Short, stable display ids for phones (001, 002, ...), kept per UDID in the configuration so a
// phone keeps its number across runs. A number once given is never given to another phone.
#include <QJsonObject>
#include <QString>

class LocalConfigStore;

class DeviceIdentityStore {
public:
    explicit DeviceIdentityStore(LocalConfigStore* config);

    // Allocates and stores a new id for a phone not seen before; empty for an empty UDID.
    QString idForUdid(QString udid);

private:
    LocalConfigStore* config_;
    QJsonObject ids_;
    int nextNumber_ = 1;
};
