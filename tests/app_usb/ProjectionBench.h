#pragma once
// The objects around a projection controller in the workbench, for tests that drive it: the
// device model with one USB phone and one AirPlay sender, the frame provider and spies on every
// signal the controller announces.
#include "DeviceFixtures.h"

#include "devices/DeviceModel.h"
#include "devices/MirrorCoreBridge.h"
#include "usb/UsbFrameProvider.h"
#include "usb/UsbProjectionController.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <memory>

namespace tavrin::test {

inline const QString wiredId = QStringLiteral("001");
inline const QString wiredUdid = QStringLiteral("00008110-001A2C3E0E81801E");
inline const QString senderId = QStringLiteral("002");
inline const QString senderDeviceId = QStringLiteral("5A:1B:2C:3D:4E:5F");

// The GUI thread as the workbench runs it: an event loop woken by every posted hand-over
// (QTest::qWait looks only every few milliseconds, which would hold frames back).
inline void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop while `pending` holds, at most `limitMs`; false when it still holds.
inline bool runEventLoopWhile(const std::function<bool()>& pending, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (pending() && waited.elapsed() < limitMs)
        runEventLoop(20);
    return !pending();
}

// Lets a test queue an AirPlay restart as the wireless device list does.
class RestartingProjectionController : public UsbProjectionController {
public:
    using UsbProjectionController::UsbProjectionController;
    void restartWhenEnded(const QString& id) { pendingWirelessRestarts.insert(id); }
    bool restartPending(const QString& id) const { return pendingWirelessRestarts.contains(id); }
    // One tick of the wireless poll now, as its timer would run it.
    void pollWirelessDevices() { refreshWirelessDevices(); }
    bool wirelessPolling() const { return wirelessPollActive(); }
};

struct ProjectionBench {
    explicit ProjectionBench(MirrorCoreBridge* core, const QString& udid = wiredUdid)
        : controller(std::make_unique<RestartingProjectionController>(core, &model, &provider))
    {
        model.setDevices(listOf({usbPhone(wiredId, udid)}));
        model.setWirelessDevices(listOf({airPlaySender(senderId, senderDeviceId, QStringLiteral("Ann's iPad"))}));
    }

    QString state(const QString& id) const { return model.deviceById(id).value(QStringLiteral("state")).toString(); }
    QString status(const QString& id) const { return controller->statuses().value(id).toString(); }
    int version(const QString& id) const { return controller->frameVersions().value(id, -1).toInt(); }

    DeviceModel model;
    UsbFrameProvider provider;
    std::unique_ptr<RestartingProjectionController> controller;
    QSignalSpy transitionsStarted{controller.get(), &UsbProjectionController::usbTransitionStarted};
    QSignalSpy transitionsFinished{controller.get(), &UsbProjectionController::usbTransitionFinished};
    QSignalSpy connectionChanges{controller.get(), &UsbProjectionController::connectionStateChanged};
    QSignalSpy statusChanges{controller.get(), &UsbProjectionController::statusesChanged};
    QSignalSpy versionChanges{controller.get(), &UsbProjectionController::frameVersionsChanged};
    QSignalSpy wirelessStarted{controller.get(), &UsbProjectionController::wirelessProjectionStarted};
    QSignalSpy wirelessEnded{controller.get(), &UsbProjectionController::wirelessProjectionEnded};
};

} // namespace tavrin::test
