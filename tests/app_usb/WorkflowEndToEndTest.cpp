// The connection workflow end to end: the real core library under the binding, the simulated
// phone on the emulated USB bus streaming its fixture, the simulated usbmuxd listing it, and
// phone control against the stand-in bridge. A phone that is plugged in reaches "投屏和控制已
// 就绪。" unaided; stopped, it leaves the capture configuration. The program restarts itself
// under umockdev's preload library.
// The emulated bus brings in glib, which names a member "signals": before Qt defines it.
#include "StreamingPhoneOnBus.h"
#include "sim/phone_usb/EmulatedBusQtTest.h"

#include "DeviceFixtures.h"
#include "WorkflowWorkbench.h"

#include "platform/environment.h"
#include "support/PrivateLoopbackNetwork.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QTest>

using namespace tavrin::test;

class WorkflowEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(tavrin::sim::SimulatedUsbBus::emulationActive());
        if (!platform::env::isDefined("TAVRIN_LOG_FILE"))
            platform::env::set("TAVRIN_LOG_FILE", (scratch.path() / "tavrin.log").string());
        platform::env::set("TAVRIN_RUNTIME_DIR", TAVRIN_CORE_RUNTIME_DIR);
        fixture = ::sim::VideoFixture::load("h264_high_1170x2532");
        if (!hasPrivateLoopbackNetwork())
            QSKIP("needs a loopback network of its own, so no other usbmux service answers the core (run as root)");
    }

    void aPluggedInPhoneIsMirroredAndControlledUnaided()
    {
        StreamingPhoneOnBus onBus(scratch.path(), fixture);
        tavrin::sim::SimulatedUsbPhone& phone = onBus.phone;
        const QString udid = onBus.udid;
        QVERIFY2(onBus.usbmuxd.listening, "the simulated usbmuxd listens on its socket");

        // The switch tool lies beside this program, as the workbench ships it.
        Workbench bench{QString()};
        QVERIFY2(bench.core.isLoaded(), qPrintable(bench.core.loadError()));
        bench.control.script(QStringLiteral("check-setup"), {out(setupCompleted(udid)), exitWith(0)});
        bench.control.script(QStringLiteral("usb"), {out(readyEvent(1, udid))});

        bench.control.model.setDevices(listOf({usbPhone(phoneId, udid)}));
        const bool ready = QTest::qWaitFor([&] { return bench.message() == QStringLiteral("投屏和控制已就绪。"); }, 60000);
        QVERIFY2(ready, qPrintable(QStringLiteral("ready within 60 s; the road so far: ") + bench.road.join(QStringLiteral(" -> "))));
        qInfo("the road: %s", qPrintable(bench.road.join(QStringLiteral(" -> "))));
        QVERIFY(bench.projection.streaming(phoneId));
        QVERIFY2(phone.inCaptureMode(), "the phone streams in its capture configuration");
        const QString missing = missingMilestone(
            bench.road, {QStringLiteral("Checking 正在检查 iPhone 信任与开发者模式…"), QStringLiteral("Casting"),
                         QStringLiteral("Controlling"), QStringLiteral("Ready 投屏和控制已就绪。")});
        QVERIFY2(missing.isEmpty(), qPrintable(missing + QStringLiteral(" in ") + bench.road.join(QStringLiteral(" -> "))));

        bench.coordinator->stop(phoneId);
        QVERIFY2(QTest::qWaitFor([&] { return !bench.projection.active(phoneId); }, 30000),
                 "the session ends within 30 s of the stop");
        QCOMPARE(bench.message(), QStringLiteral("已手动停止。"));
        QVERIFY2(!phone.inCaptureMode(), "the phone left the capture configuration");
    }

private:
    TempDir scratch;
    ::sim::VideoFixture fixture;
};

TAVRIN_EMULATED_BUS_QTEST_MAIN(WorkflowEndToEndTest)

#include "WorkflowEndToEndTest.moc"
