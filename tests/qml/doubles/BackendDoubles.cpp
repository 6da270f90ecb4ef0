#include "BackendDoubles.h"

namespace tavrin::test {

void SynchronizedControlDouble::setEnabled(bool on)
{
    ++writes_;
    if (on == enabled_)
        return;
    if (on && (!canEnable_ || refuseOn_)) {
        lastMessage_ = QStringLiteral("请先选中至少两台可控制的手机，再开启群控");
        emit changed();
        return;
    }
    enabled_ = on;
    lastMessage_.clear();
    emit changed();
}

void SynchronizedControlDouble::fakeCanEnable(bool can)
{
    canEnable_ = can;
    emit changed();
}

void SynchronizedControlDouble::fakeStatus(const QString& status, const QString& lastMessage)
{
    status_ = status;
    lastMessage_ = lastMessage;
    emit changed();
}

void UsbProjectionDouble::fakeFrameVersions(const QVariantMap& versions)
{
    frameVersions_ = versions;
    emit frameVersionsChanged();
}

void UsbProjectionDouble::fakeStatuses(const QVariantMap& statuses)
{
    statuses_ = statuses;
    emit statusesChanged();
}

void UsbDeviceDiscoveryDouble::fakeStatus(const QString& status)
{
    status_ = status;
    emit statusChanged();
}

void UsbControlDouble::fakeStates(const QVariantMap& states)
{
    states_ = states;
    emit changed();
}

void UsbControlDouble::fakeFacts(const QVariantMap& facts)
{
    facts_ = facts;
    emit changed();
}

bool UsbControlDouble::sendText(const QString& id, const QString& text, const QString& requestId)
{
    const bool accepted = !refusedText_.contains(id);
    texts_.append(QVariantMap{{QStringLiteral("id"), id},
                              {QStringLiteral("text"), text},
                              {QStringLiteral("requestId"), requestId},
                              {QStringLiteral("accepted"), accepted}});
    return accepted;
}

void UsbControlDouble::fakeForget()
{
    RecordingDouble::fakeForget();
    texts_.clear();
    refusedText_.clear();
}

bool UsbControlDouble::configureWireless(const QString& id, const QString& udid, bool enableWifiSync)
{
    configured_.append(QStringLiteral("%1|%2|%3").arg(id, udid, enableWifiSync ? QStringLiteral("wifi") : QString()));
    return configureAccepts_;
}

void UsbControlDouble::fakeReset()
{
    configureAccepts_ = true;
    inspected_.clear();
    configured_.clear();
    stopped_.clear();
}

} // namespace tavrin::test
