#include "devices/PhysicalPhoneEnumeration.h"

#include "SupportedAppleProductIds.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace {

using platform::devtree::DeviceNode;
using platform::devtree::DeviceTree;

const QString applePrefix = QStringLiteral("USB\\VID_05AC&PID_");
const QString interfaceMark = QStringLiteral("&MI_");

enum class HubAnswer { Keep, Disconnected, Unknown };

std::optional<std::uint32_t> supportedProductId(const QString& instanceId)
{
    if (!instanceId.startsWith(applePrefix, Qt::CaseInsensitive) || instanceId.contains(interfaceMark, Qt::CaseInsensitive))
        return std::nullopt;
    bool ok = false;
    const uint productId = instanceId.mid(applePrefix.size(), 4).toUInt(&ok, 16);
    if (!ok || !transport::isSupportedAppleProductId(productId))
        return std::nullopt;
    return productId;
}

// Asks the parent hub whether a device really sits on the phone's port, so a stale entry of a
// phone that just left is not listed.
HubAnswer askHub(const DeviceTree& tree, const DeviceNode& node, std::uint32_t productId)
{
    const auto port = tree.portNumber(node.sysName);
    if (!port || *port == 0)
        return HubAnswer::Unknown;
    const auto hub = tree.parent(node.sysName);
    if (!hub)
        return HubAnswer::Unknown;
    const auto interfaces = tree.hubInterfaces(*hub);
    if (interfaces.empty() || interfaces.front().empty())
        return HubAnswer::Unknown;
    const auto connection = tree.portConnection(interfaces.front(), *port);
    if (!connection)
        return HubAnswer::Unknown;
    if (!connection->connected)
        return HubAnswer::Disconnected;
    if (connection->vendorId == 0x05AC && connection->productId == productId)
        return HubAnswer::Keep;
    return HubAnswer::Disconnected;
}

bool listed(const QVariantList& phones, const QString& serial)
{
    for (const QVariant& phone : phones)
        if (phone.toMap().value(QStringLiteral("udid")).toString().compare(serial, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QVariantList enumeratePhysicalPhones(const DeviceTree& tree, PhysicalScanCounters* counters)
{
    QVariantList phones;
    const auto nodes = tree.presentNodes();
    if (!nodes)
        return phones;
    for (const DeviceNode& node : *nodes) {
        if (node.isInterface)
            continue;
        const QString instanceId = QString::fromStdString(node.instanceId);
        const auto productId = supportedProductId(instanceId);
        if (!productId)
            continue;
        if (counters)
            ++counters->pnpCandidates;
        const HubAnswer answer = askHub(tree, node, *productId);
        if (answer == HubAnswer::Disconnected) {
            if (counters)
                ++counters->hubDisconnected;
            continue;
        }
        if (answer == HubAnswer::Unknown && counters)
            ++counters->hubUnknown;
        const QString serial = instanceId.mid(instanceId.lastIndexOf(QLatin1Char('\\')) + 1);
        if (serial.isEmpty() || listed(phones, serial))
            continue;
        const QString name = node.friendlyName.empty() ? QStringLiteral("iPhone") : QString::fromStdString(node.friendlyName);
        phones.append(QVariantMap{{QStringLiteral("udid"), serial},
                                  {QStringLiteral("name"), name},
                                  {QStringLiteral("instanceId"), instanceId}});
    }
    return phones;
}
