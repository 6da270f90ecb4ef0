// The wireless half of the projection controller: the core's AirPlay receiver, its 750 ms poll of
// the connected senders, their device records and sessions, and the matching of a sender to one
// of the wireless host's network peers. Everything here runs on the GUI thread.
#include "usb/UsbProjectionController.h"

#include "devices/CoreTextField.h"
#include "devices/DeviceIdentityStore.h"
#include "devices/DeviceModel.h"
#include "devices/MirrorCoreBridge.h"

#include <QVariantList>

#include <algorithm>

#include <vector>

namespace {

constexpr int WirelessPollMs = 750;
constexpr int CoreNotUsable = -2;
constexpr unsigned MaxWirelessSenders = 256;

const QString AirPlayPrefix = QStringLiteral("airplay://");

QVariantMap wirelessDeviceRecord(const QString& id, const QString& udid, const MirrorAbi::DeviceInfo& entry)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("udid"), udid},
            {QStringLiteral("name"), coreFieldText(entry.name)},
            {QStringLiteral("productType"), coreFieldText(entry.productType)},
            {QStringLiteral("osVersion"), coreFieldText(entry.osVersion)},
            {QStringLiteral("source"), QStringLiteral("AirPlay")},
            {QStringLiteral("state"), QStringLiteral("已连接")}};
}

} // namespace

void UsbProjectionController::setUpWirelessPoll()
{
    wirelessPollTimer.setInterval(WirelessPollMs);
    connect(&wirelessPollTimer, &QTimer::timeout, this, &UsbProjectionController::refreshWirelessDevices);
}

void UsbProjectionController::setWirelessStatus(const QString& text)
{
    if (wirelessStatusText == text)
        return;
    wirelessStatusText = text;
    emit wirelessStatusChanged();
}

void UsbProjectionController::startWirelessReceiver()
{
    if (!identityStore || wirelessPollTimer.isActive())
        return;
    const int rc = core ? core->startWirelessReceiver() : CoreNotUsable;
    if (rc == 0) {
        setWirelessStatus(QStringLiteral("正在启动 Tavrin 接收器…"));
        wirelessPollTimer.start();
    } else if (rc == CoreNotUsable) {
        setWirelessStatus(QStringLiteral("缺少 AirPlay 接收组件。"));
    } else {
        setWirelessStatus(QStringLiteral("无法启动 AirPlay 接收：%1").arg(core->lastError()));
    }
}

void UsbProjectionController::refreshWirelessDevices()
{
    int running = 0;
    int ready = 0;
    const int statusRc = core ? core->wirelessReceiverStatus(&running, &ready) : CoreNotUsable;
    if (statusRc != 0 || running == 0) {
        running = 0;
        wirelessPollTimer.stop();
        setWirelessStatus(QStringLiteral("AirPlay 接收器已退出，请检查网络后重试。"));
    } else if (ready != 0) {
        setWirelessStatus(QStringLiteral("在 iPhone 控制中心选择「屏幕镜像」→「Tavrin」。"));
    }

    QStringList seen;
    QVariantList records;
    if (running != 0) {
        unsigned count = 0;
        if (core->refreshWirelessDevices(nullptr, &count) != 0 || count > MaxWirelessSenders)
            return;
        std::vector<MirrorAbi::DeviceInfo> entries(count);
        // A sender that joined after the size query makes this fail; the next tick lists it.
        if (count != 0 && core->refreshWirelessDevices(entries.data(), &count) != 0)
            return;
        entries.resize(std::min<std::size_t>(count, entries.size()));
        for (const MirrorAbi::DeviceInfo& entry : entries) {
            const QString udid = coreFieldText(entry.udid);
            if (!udid.startsWith(AirPlayPrefix, Qt::CaseSensitive))
                continue;
            const QString id = identityStore->idForUdid(udid);
            if (seen.contains(id))
                continue;
            seen.append(id);
            records.append(wirelessDeviceRecord(id, udid, entry));
        }
    }

    QStringList gone;
    for (const QString& id : std::as_const(listedWirelessIds))
        if (!seen.contains(id))
            gone.append(id);
    QStringList added;
    for (const QString& id : std::as_const(seen))
        if (!listedWirelessIds.contains(id))
            added.append(id);
    listedWirelessIds = seen;

    for (const QString& id : std::as_const(gone)) {
        pendingWirelessRestarts.remove(id);
        requestStop(id);
    }
    // The model first: starting a session looks the device up there.
    if (devices)
        devices->setWirelessDevices(records);
    for (const QString& id : std::as_const(added)) {
        if (active(id))
            pendingWirelessRestarts.insert(id);
        else
            startInternal(id);
    }
}

QString UsbProjectionController::wirelessControlPeer(const QString& id) const
{
    if (!listedWirelessIds.contains(id) || !streaming(id) || !core)
        return {};
    QSet<QString> peers = core->wirelessControlPeers();
    const qsizetype senders = listedWirelessIds.size();
    if (peers.size() != senders) {
        core->logMessage(QStringLiteral("wireless_peer_match id=%1 result=peer_count_mismatch senders=%2 peers=%3")
                             .arg(id, QString::number(senders), QString::number(peers.size())));
        return {};
    }
    if (senders == 1)
        return peers.values().value(0);
    if (!peerResolver || !peerResolver(id).isEmpty())
        return {};
    for (const QString& other : listedWirelessIds) {
        if (other == id)
            continue;
        if (!peers.remove(peerResolver(other))) {
            core->logMessage(
                QStringLiteral("wireless_peer_match id=%1 result=other_peer_unverified other=%2").arg(id, other));
            return {};
        }
    }
    core->logMessage(QStringLiteral("wireless_peer_match id=%1 result=unique_remaining_peer").arg(id));
    return peers.values().value(0);
}
