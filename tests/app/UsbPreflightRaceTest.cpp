// Probe answers from the USB worker's thread racing the GUI thread's invalidation and re-checks
// of the same phones: every late answer is dropped and nothing is torn. Run under
// ThreadSanitizer by the test script.
#include "DeviceFixtures.h"
#include "FakeCoreLibrary.h"
#include "devtree/SysfsFixture.h"

#include "devices/DeviceModel.h"
#include "devices/MirrorCoreBridge.h"
#include "devices/UsbCoreWorker.h"
#include "usb/UsbDriverManager.h"
#include "usb/UsbProjectionPreflight.h"

#include "platform/environment.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <QTest>

#include <fstream>

using namespace tavrin::test;
using namespace std::chrono_literals;

// Floods the worker with probes for eight phones and invalidates them while answers are still
// arriving, then checks that no stale answer changed a status. The worker answers from its own
// thread, and the preflight takes the answers in on the test's thread through the event loop. The
// test first waits for the driver service, then runs the rounds, drains the answers and finally
// makes one undisturbed check per phone.
class UsbPreflightRaceTest : public QObject {
    Q_OBJECT

private slots:
    void answersRacingInvalidateAreDropped()
    {
        platform::env::set("TAVRIN_RUNTIME_DIR", fakeCoreFolder("complete").toStdString());
        MirrorCoreBridge bridge;
        QVERIFY2(bridge.isLoaded(), qPrintable(bridge.loadError()));
        FakeCore(fakeCoreFolder("complete")).scriptLibusb({0}, {1});
        TempDir folder;
        std::ofstream(folder / "Tavrin.UsbConfigurationSwitch") << "#!/bin/sh\n";
        const QString programFolder = QString::fromStdString(folder.path().string());
        SysfsFixture tree;
        ManualClock clock;
        UsbCoreWorker worker(&bridge, tree.roots());
        DeviceModel model;
        QVariantList phones;
        QStringList ids;
        for (int i = 0; i < 8; ++i) {
            // Pads to three digits: 0 gives "001" and 7 gives "008".
            const QString id = QStringLiteral("%1").arg(i + 1, 3, 10, QLatin1Char('0'));
            ids << id;
            // The marker is %1 because the A after it is no digit. For i = 3 the identifier is
            // 0000811000, 03, then A2C3E0E81801E, so each phone differs.
            phones << usbPhone(id, QStringLiteral("0000811000%1A2C3E0E81801E").arg(i, 2, 10, QLatin1Char('0')));
        }
        model.setDevices(phones);
        UsbDriverManager drivers(&worker, nullptr, clock, programFolder);
        UsbProjectionPreflight preflight(&worker, &model, &drivers, nullptr, clock, programFolder);
        QVERIFY2(QTest::qWaitFor([&] { return drivers.serviceReady(); }, 5000), "the environment check's answer");

        QSignalSpy answers(&worker, &UsbCoreWorker::libusbCheckFinished);
        constexpr int Rounds = 200;
        // Rounds 0, 3, up to 198, 67 in all, process events before invalidating; the other 133
        // invalidate straight after asking.
        for (int round = 0; round < Rounds; ++round) {
            for (const QString& id : ids)
                preflight.check(id);
            // Let some answers in before the invalidation, leave others on their way.
            if (round % 3 == 0)
                QCoreApplication::processEvents();
            for (const QString& id : ids)
                preflight.invalidate(id);
        }
        // Invalidating does not cancel a probe, so 200 rounds of 8 phones must give 1600 answers.
        // Stopping earlier could leave some unseen in the final check.
        QVERIFY2(QTest::qWaitFor([&] { return answers.size() == Rounds * ids.size(); }, 30000),
                 "every probe's answer from the worker's thread");
        QTest::qWait(20);
        // An accepted late answer would have replaced this initial text.
        for (const QString& id : ids)
            QCOMPARE(preflight.statusFor(id), QStringLiteral("等待检查投屏驱动"));

        // After the storm a plain check still finds every phone ready.
        for (const QString& id : ids)
            preflight.check(id);
        QVERIFY2(QTest::qWaitFor([&] {
                     for (const QString& id : ids)
                         if (!preflight.readyFor(id))
                             return false;
                     return true;
                 }, 10000),
                 "every phone's ready answer");
        // Begins while the bridge and the tree that the worker was given still exist.
        worker.beginShutdown();
    }
};

QTEST_GUILESS_MAIN(UsbPreflightRaceTest)
#include "UsbPreflightRaceTest.moc"
