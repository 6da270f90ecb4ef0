#include "startup/WiringHandlers.h"

namespace wiring {
namespace {

QString text(const QVariantMap& map, const char* key)
{
    return map.value(QLatin1String(key)).toString();
}

QChar digit(const QVariantMap& map, const char* key)
{
    return map.value(QLatin1String(key)).toBool() ? QLatin1Char('1') : QLatin1Char('0');
}

} // namespace

CastingRoute routeCasting(const QVariantMap& deviceRecord)
{
    return text(deviceRecord, "source") == QLatin1String("AirPlay") ? CastingRoute::Projection
                                                                     : CastingRoute::Coordinator;
}

QString decisionLine(const QVariantMap& workflowStatus, const QVariantMap& controlState)
{
    return QStringLiteral("phase=%1 setup_state=%2 setup_code=%3 developer_mode=%4 probe_during_projection=%5 "
                          "probe_busy=%6 control_ready=%7 control_attempts=%8")
        .arg(text(workflowStatus, "phase"), text(controlState, "setupState"), text(controlState, "setupCode"),
             text(controlState, "developerModeState"))
        .arg(digit(controlState, "setupObservedDuringProjection"))
        .arg(digit(controlState, "busy"))
        .arg(digit(controlState, "ready"))
        .arg(workflowStatus.value(QStringLiteral("controlAttempts")).toLongLong());
}

QList<WirelessRetry> wirelessRetries(const QVariantList& devices, const QString& recordedId,
                                     const std::function<QVariantMap(const QString&)>& stateFor,
                                     const std::function<QString(const QString&)>& peerFor)
{
    QList<WirelessRetry> retries;
    for (const QVariant& entry : devices) {
        const QString id = text(entry.toMap(), "id");
        if (id == recordedId)
            continue;
        if (text(stateFor(id), "setupCode") != QLatin1String("wireless_identity_unresolved"))
            continue;
        const QString peer = peerFor(id);
        if (!peer.isEmpty())
            retries.append({id, peer});
    }
    return retries;
}

QList<QPair<QString, QVariant>> ChangeMap::changes(const QVariantMap& current)
{
    QList<QPair<QString, QVariant>> changed;
    // QVariantMap iterates in ascending key order.
    for (auto entry = current.cbegin(); entry != current.cend(); ++entry) {
        const auto kept = kept_.constFind(entry.key());
        if (kept == kept_.cend() || kept.value() != entry.value())
            changed.append({entry.key(), entry.value()});
    }
    kept_ = current;
    return changed;
}

} // namespace wiring
