#pragma once
// The decisions behind the start-up's cross-object connections, apart from the objects, so each
// can be checked with plain records: where a casting request goes, which devices a verified
// identity lets retry, the decision line of a workflow status, and the change maps that keep the
// per-device status records from repeating in the log.
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace wiring {

enum class CastingRoute {
    Projection,  // an AirPlay sender's picture starts directly
    Coordinator, // a USB phone's start only asks its workflow to retry
};

// By the record's "source": exactly "AirPlay" goes to the projection, anything else (another
// spelling, no source, no record) to the coordinator.
CastingRoute routeCasting(const QVariantMap& deviceRecord);

// "phase=… setup_state=… … control_attempts=…" from a workflow status and a control state;
// missing texts are empty, missing booleans and the count 0.
QString decisionLine(const QVariantMap& workflowStatus, const QVariantMap& controlState);

struct WirelessRetry {
    QString id;
    QString peer;
    bool operator==(const WirelessRetry&) const = default;
};

// The devices to connect again once the identity of `recordedId` was stored: every other device
// whose control still waits for its identity ("wireless_identity_unresolved") and that has a
// peer, in list order.
QList<WirelessRetry> wirelessRetries(const QVariantList& devices, const QString& recordedId,
                                     const std::function<QVariantMap(const QString&)>& stateFor,
                                     const std::function<QString(const QString&)>& peerFor);

// Device id → value as last logged. `changes` answers the entries of the current map that are new
// or differ from the kept ones, in ascending id order, and keeps the current map for next time;
// an id that left and came back counts as new.
class ChangeMap {
public:
    QList<QPair<QString, QVariant>> changes(const QVariantMap& current);

private:
    QVariantMap kept_;
};

} // namespace wiring
