// The wireless side of the controller: bindings of AirPlay phones to their verified UDID and
// address, kept in the configuration; manual pairing; reconnect after a lost transport; and the
// periodic pass that also reaps the sessions of phones that left the device list.
#include "control/UsbControlController.h"

#include "control/SetupClassification.h"
#include "control/UsbControlSession.h"
#include "devices/DeviceModel.h"
#include "shell/LocalConfigStore.h"

#include <QHostAddress>
#include <QSet>

namespace {

const QString BindingsKey = QStringLiteral("devices.verifiedWirelessIdentities");
const QString ProjectingOnly = QStringLiteral("仅投屏");

QString text(const QVariantMap& record, const char* key) { return record.value(QLatin1String(key)).toString(); }

bool projectingAirPlay(const QVariantMap& record)
{
    return text(record, "source") == QLatin1String("AirPlay") && text(record, "state") == ProjectingOnly;
}

} // namespace

bool UsbControlController::validWirelessUdid(const QString& udid)
{
    return control::isWirelessIdentity(udid);
}

bool UsbControlController::validPeerAddress(const QString& peer)
{
    // Only the strict numeric texts the bridge's own parser takes: QHostAddress also reads the
    // short, octal and hexadecimal IPv4 forms and surrounding spaces, which the bridge refuses
    // as a usage error on every attempt. An IPv4 address therefore stands in its dotted-quad form.
    QHostAddress address;
    if (peer.isEmpty() || peer != peer.trimmed() || !address.setAddress(peer))
        return false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toString() == peer;
    return address.protocol() == QAbstractSocket::IPv6Protocol;
}

void UsbControlController::loadVerifiedIdentities()
{
    verifiedWirelessIdentities = configStore->value(BindingsKey).toObject();
}

void UsbControlController::recordVerifiedBinding(const QString& bound, const QString& id, const QString& udid, const QString& peer)
{
    if (identityFor(id) != bound || !validPeerAddress(peer))
        return;
    verifiedWirelessIdentities.insert(bound, QJsonObject{{QStringLiteral("udid"), udid}, {QStringLiteral("peer"), peer}});
    // A store that refuses writes for this run still leaves the binding in use in memory.
    if (configStore)
        configStore->setValue(BindingsKey, verifiedWirelessIdentities);
    emit diagnostic(id, QStringLiteral("event=wireless_verified_identity_recorded"));
    emit wirelessIdentityRecorded(id);
}

void UsbControlController::recordTransportLost(const QString& bound, const QString& id)
{
    wirelessReconnects.insert(bound, {id, now() + 2000, 0});
}

void UsbControlController::connectWirelessProjection(const QString& id, const QString& peer)
{
    const QVariantMap record = deviceModel->deviceById(id);
    if (!projectingAirPlay(record))
        return;
    const QString version = unsupportedAirPlayVersion(record);
    if (!version.isEmpty()) {
        emit diagnostic(id, QStringLiteral("event=handshake_skipped transport=wireless reason=ios_version_unsupported version=%1").arg(version));
        return;
    }
    UsbControlSession* session = ensure(id);
    if (!session)
        return;
    if (!peer.isEmpty()) {
        if (session->configureWirelessPeer(peer, QString())) {
            emit diagnostic(id, QStringLiteral("event=wireless_identity_route source=live_peer"));
            enqueue(id, true);
        }
        return;
    }
    const QJsonObject binding = verifiedWirelessIdentities.value(identityFor(id)).toObject();
    const QString bindingPeer = binding.value(QStringLiteral("peer")).toString();
    const QString bindingUdid = binding.value(QStringLiteral("udid")).toString();
    if (validPeerAddress(bindingPeer) && validWirelessUdid(bindingUdid)) {
        if (session->configureWirelessPeer(bindingPeer, bindingUdid)) {
            emit diagnostic(id, QStringLiteral("event=wireless_verified_identity_reused"));
            enqueue(id, true);
        }
        return;
    }
    // A malformed binding is treated as missing here but stays in the file.
    emit diagnostic(id, QStringLiteral("event=wireless_identity_route source=none reason=%1")
                            .arg(binding.isEmpty() ? QStringLiteral("no_verified_binding") : QStringLiteral("invalid_verified_binding")));
    session->configureWirelessPeer(QString(), QString());
}

bool UsbControlController::configureWireless(const QString& id, const QString& udid, bool enableWifiSync)
{
    const QVariantMap record = deviceModel->deviceById(id);
    const QString trimmed = udid.trimmed();
    if (!projectingAirPlay(record) || !unsupportedAirPlayVersion(record).isEmpty() || !validWirelessUdid(trimmed))
        return false;
    UsbControlSession* session = ensure(id);
    if (!session || !session->configureWireless(trimmed, enableWifiSync))
        return false;
    enqueue(id, true);
    return true;
}

QString UsbControlController::verifiedWirelessPeer(const QString& id) const
{
    const UsbControlSession* session = sessionFor(id);
    if (!session || session->deviceId() != id || !(session->wirelessIdentityReported() || session->ready()))
        return {};
    return session->wirelessPeer();
}

void UsbControlController::reapDisconnected()
{
    const qint64 nowMs = now();
    reconnectPass(nowMs);
    snapshotPass(nowMs);
    reapPass(nowMs);
}

void UsbControlController::reconnectPass(qint64 nowMs)
{
    static const QSet<QString> retried{QStringLiteral("apple_connection_lost"), QStringLiteral("wireless_device_not_discoverable"),
                                       QStringLiteral("wireless_remote_pairing_failed"), QStringLiteral("control_service_start_timeout")};
    const QList<QString> keys = wirelessReconnects.keys();
    for (const QString& key : keys) {
        auto found = wirelessReconnects.find(key);
        if (found == wirelessReconnects.end())
            continue;
        WirelessReconnect& r = found.value();
        const QString id = r.deviceId;
        const QVariantMap record = deviceModel->deviceById(id);
        UsbControlSession* session = sessions.value(key);
        if (!session || identityFor(id) != key || text(record, "source") != QLatin1String("AirPlay") ||
            text(record, "state") != ProjectingOnly || session->readyFor(id)) {
            wirelessReconnects.erase(found);
            continue;
        }
        if (runningAnything(session) || nowMs < r.dueMs || stateFor(id).value(QStringLiteral("queued")).toBool())
            continue;
        const QString code = session->setupCode();
        if (r.attempts > 2 || !retried.contains(code)) {
            wirelessReconnects.erase(found);
            continue;
        }
        r.attempts += 1;
        r.dueMs = nowMs + 5000;
        emit diagnostic(id, QStringLiteral("event=wireless_control_reconnect attempt=%1 code=%2").arg(r.attempts).arg(code));
        enqueue(id, true);
    }
}

void UsbControlController::snapshotPass(qint64 nowMs)
{
    if (snapshotTaken_ && nowMs - lastSnapshotMs < 5000)
        return;
    if (!handshakeBusy() && queue.isEmpty() && !usbTransitionBlocked)
        return;
    snapshotTaken_ = true;
    lastSnapshotMs = nowMs;
    const UsbControlSession* owner = handshakeOwner.isEmpty() ? nullptr : sessions.value(handshakeOwner);
    QStringList entries;
    for (const Request& request : std::as_const(queue))
        entries << QStringLiteral("%1:%2:%3ms").arg(request.deviceId).arg(request.sequence).arg(nowMs - request.enqueuedMs);
    emit diagnostic(QString(), QStringLiteral("event=handshake_snapshot usb_blocked=%1 owner=%2 owner_age_ms=%3 queue=[%4]")
                                   .arg(usbTransitionBlocked ? QStringLiteral("1") : QStringLiteral("0"))
                                   .arg(owner ? owner->deviceId() : QStringLiteral("none"))
                                   .arg(owner ? nowMs - handshakeStartedMs : 0)
                                   .arg(entries.join(QLatin1Char(','))));
}

void UsbControlController::reapPass(qint64 nowMs)
{
    QSet<QString> present;
    for (const QVariant& entry : deviceModel->devices())
        present.insert(identityFor(entry.toMap().value(QStringLiteral("id")).toString()));
    const QList<QString> keys = sessions.keys();
    for (const QString& key : keys) {
        if (present.contains(key)) {
            missingSince.remove(key);
            continue;
        }
        if (!missingSince.contains(key)) {
            missingSince.insert(key, nowMs);
            continue;
        }
        if (nowMs - missingSince.value(key) < 2000)
            continue;
        UsbControlSession* session = sessions.value(key);
        if (session && runningAnything(session)) {
            session->stop();
            continue;
        }
        sessions.remove(key);
        missingSince.remove(key);
        if (session)
            session->deleteLater();
        emit changed();
    }
}
