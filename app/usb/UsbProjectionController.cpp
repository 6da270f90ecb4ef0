#include "usb/UsbProjectionController.h"

#include "devices/DeviceModel.h"
#include "devices/MirrorCoreBridge.h"
#include "usb/UsbFrameProvider.h"

namespace {

const QString UsbSource = QStringLiteral("USB");
const QString AirPlaySource = QStringLiteral("AirPlay");

} // namespace

UsbProjectionController::UsbProjectionController(MirrorCoreBridge* coreBridge, DeviceModel* deviceModel,
                                                 UsbFrameProvider* frameProvider, QObject* parent)
    : QObject(parent), core(coreBridge), devices(deviceModel), frames(frameProvider)
{
    setUpWirelessPoll();
}

UsbProjectionController::~UsbProjectionController()
{
    // Every worker stops and destroys its core session before the binding can go away; the
    // hand-overs they post meanwhile die with this object unrun.
    for (const auto& session : std::as_const(sessions))
        session->stopRequested.exchange(true);
    for (const auto& session : std::as_const(sessions)) {
        if (session->thread.joinable())
            session->thread.join();
    }
}

void UsbProjectionController::start(const QString& deviceId)
{
    startInternal(deviceId);
}

void UsbProjectionController::stop(const QString& deviceId)
{
    requestStop(deviceId);
}

void UsbProjectionController::startInternal(const QString& id)
{
    if (!core || !core->isLoaded() || active(id) || !devices)
        return;
    const QVariantMap record = devices->deviceById(id);
    const QString udid = record.value(QStringLiteral("udid")).toString();
    const QString source = record.value(QStringLiteral("source")).toString();
    if (udid.isEmpty() || (source != UsbSource && source != AirPlaySource))
        return;
    const bool wireless = source == AirPlaySource;

    // Only a finished session can be here: its worker has posted its end and is returning.
    if (const auto previous = sessions.take(id); previous && previous->thread.joinable())
        previous->thread.join();

    dropFrameVersion(id);

    auto session = std::make_shared<Session>();
    session->deviceId = id;
    session->udid = udid;
    session->wireless = wireless;
    sessions.insert(id, session);
    failures.remove(id);

    if (!wireless)
        emit usbTransitionStarted(udid);
    emit connectionStateChanged();

    devices->setProjectionState(id, QStringLiteral("投屏准备中"));
    setStatus(id, wireless ? QStringLiteral("正在启动无线投屏…") : QStringLiteral("正在启动 USB 投屏…"));

    session->thread = std::thread([this, session] { runSession(session); });
}

void UsbProjectionController::requestStop(const QString& id)
{
    const auto session = sessions.value(id);
    if (!session || session->finished.load())
        return;
    // A repeated request repeats its announcements: listeners may have missed the first.
    session->stopRequested.exchange(true);
    if (session->wireless)
        emit wirelessProjectionEnded(id);
    else
        emit usbTransitionStarted(session->udid);
    emit connectionStateChanged();

    if (devices)
        devices->setProjectionState(id, QStringLiteral("停止中"));
    setStatus(id, session->wireless ? QStringLiteral("正在停止无线投屏…")
                                    : QStringLiteral("正在停止投屏并恢复 USB 配置…"));
}

void UsbProjectionController::setStatus(const QString& id, const QString& text)
{
    if (statusTable.value(id).toString() == text)
        return;
    statusTable.insert(id, text);
    emit statusesChanged();
}

bool UsbProjectionController::active(const QString& deviceId) const
{
    const auto session = sessions.value(deviceId);
    return session && !session->finished.load();
}

bool UsbProjectionController::streaming(const QString& deviceId) const
{
    const auto session = sessions.value(deviceId);
    return session && session->firstFrameDelivered.load() && !session->finished.load() &&
           !session->stopRequested.load();
}

bool UsbProjectionController::starting() const
{
    for (const auto& session : sessions) {
        if (session->wireless || session->finished.load())
            continue;
        if (!session->firstFrameDelivered.load() || session->stopRequested.load())
            return true;
    }
    return false;
}

UsbProjectionController::Failure UsbProjectionController::lastFailure(const QString& id) const
{
    return failures.value(id, Failure::None);
}

void UsbProjectionController::setMuted(bool value)
{
    muted.exchange(value);
}

void UsbProjectionController::dropFrameVersion(const QString& id)
{
    if (frames)
        frames->clearFrame(id);
    frameVersionTable.remove(id);
    emit frameVersionsChanged();
}
