// The three hand-overs a session worker posts to the GUI thread. Each closure holds a guarded
// pointer to the controller and its own reference to the session; it runs on the controller's
// thread in the order the worker posted it, is dropped unrun when the controller goes first, and
// does nothing once the device's entry belongs to a newer session.
#include "usb/UsbProjectionController.h"

#include "devices/DeviceModel.h"
#include "usb/HandOverEvent.h"
#include "usb/UsbFrameProvider.h"

#include <QPointer>

namespace {

const QString ProjectionOnly = QStringLiteral("仅投屏");

} // namespace

void UsbProjectionController::postStatus(const std::shared_ptr<Session>& session, const QString& text)
{
    HandOverEvent::post(this, [controller = QPointer(this), session, text] {
        if (controller)
            controller->acceptStatus(session, text);
    });
}

void UsbProjectionController::postFrame(const std::shared_ptr<Session>& session, const QImage& image,
                                         const QImage& reduced)
{
    HandOverEvent::post(this, [controller = QPointer(this), session, image, reduced] {
        // Cleared whatever follows, so the worker may copy the next frame.
        session->frameInFlight.exchange(false);
        if (controller)
            controller->acceptFrame(session, image, reduced);
    });
}

void UsbProjectionController::postEnd(const std::shared_ptr<Session>& session, const QString& message, bool failed,
                                      Failure kind)
{
    HandOverEvent::post(this, [controller = QPointer(this), session, message, failed, kind] {
        if (controller)
            controller->acceptEnd(session, message, failed, kind);
    });
}

bool UsbProjectionController::event(QEvent* event)
{
    return HandOverEvent::runIfHandOver(event) || QObject::event(event);
}

bool UsbProjectionController::isCurrent(const std::shared_ptr<Session>& session) const
{
    return sessions.value(session->deviceId) == session;
}

void UsbProjectionController::acceptStatus(const std::shared_ptr<Session>& session, const QString& text)
{
    if (isCurrent(session))
        setStatus(session->deviceId, text);
}

void UsbProjectionController::acceptFrame(const std::shared_ptr<Session>& session, const QImage& image,
                                           const QImage& reduced)
{
    // A frame that arrives after a stop request is dropped: the picture is about to go.
    if (!isCurrent(session) || session->stopRequested.load())
        return;
    const QString& id = session->deviceId;
    if (frames) {
        frames->setFrame(id, image, reduced);
        session->viewBox.store(frames->requestedBox(id));
    }

    const bool first = !session->firstFrameDelivered.exchange(true);
    if (first) {
        if (!session->wireless)
            emit usbTransitionFinished(session->udid);
        emit connectionStateChanged();
    }

    frameVersionTable.insert(id, frameVersionTable.value(id).toInt() + 1);
    emit frameVersionsChanged();

    if (devices && devices->deviceById(id).value(QStringLiteral("state")).toString() != ProjectionOnly) {
        devices->setProjectionState(id, ProjectionOnly);
        setStatus(id, QStringLiteral("正在投屏"));
    }

    if (first && session->wireless)
        emit wirelessProjectionStarted(id);
}

void UsbProjectionController::acceptEnd(const std::shared_ptr<Session>& session, const QString& message, bool failed,
                                        Failure kind)
{
    if (!isCurrent(session))
        return;
    const QString id = session->deviceId;
    failures.insert(id, kind);
    session->finished.exchange(true);

    if (!session->wireless)
        emit usbTransitionFinished(session->udid);
    else if (!session->stopRequested.load())
        emit wirelessProjectionEnded(id); // after a stop request, requestStop already announced it
    emit connectionStateChanged();

    dropFrameVersion(id);
    if (devices) {
        if (failed)
            devices->setProjectionState(id, QStringLiteral("连接中断"));
        else
            devices->clearProjectionState(id);
    }
    setStatus(id, message);

    // A sender that reconnected while its old session was ending gets a new session at once.
    if (session->wireless && pendingWirelessRestarts.remove(id))
        startInternal(id);
}
