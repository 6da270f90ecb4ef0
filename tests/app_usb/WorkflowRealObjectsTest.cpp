// The connection workflow over the workbench's real objects, with the fake core library under
// the binding and phone control against the stand-in bridge: a phone that is plugged in reaches
// "投屏和控制已就绪。" with nobody touching anything, through the phases a user sees.
#include "DeviceFixtures.h"
#include "FakeCoreLibrary.h"
#include "WorkflowWorkbench.h"

#include "platform/environment.h"
#include "support/TempDir.h"

#include <QTest>

#include <fstream>
#include <memory>

using namespace tavrin::test;

namespace {

const QString udid = QStringLiteral("00008110-001A2C3E0E81801E");

} // namespace

class WorkflowRealObjectsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        platform::env::set("TAVRIN_RUNTIME_DIR", fakeCoreFolder(QStringLiteral("complete")).toStdString());
        platform::env::set("TAVRIN_LOG_FILE", (scratch.path() / "tavrin.log").string());
        // The preflight looks for the configuration switch tool beside the program.
        std::ofstream(scratch.path() / "Tavrin.UsbConfigurationSwitch") << "#!/bin/sh\n";
        fake = std::make_unique<FakeCore>(fakeCoreFolder(QStringLiteral("complete")));
    }

    void aPluggedInPhoneBecomesReadyUnaided()
    {
        fake->scriptLibusb({0}, {1});
        fake->scriptSession(FakeSessionScript{});
        Workbench bench(QString::fromStdString(scratch.path().string()));
        QVERIFY2(bench.core.isLoaded(), qPrintable(bench.core.loadError()));
        bench.control.script(QStringLiteral("check-setup"), {out(setupCompleted(udid)), exitWith(0)});
        bench.control.script(QStringLiteral("usb"), {out(readyEvent(1, udid))});

        bench.control.model.setDevices(listOf({usbPhone(phoneId, udid)}));
        const bool ready = QTest::qWaitFor([&] { return bench.message() == QStringLiteral("投屏和控制已就绪。"); }, 30000);
        QVERIFY2(ready, qPrintable(QStringLiteral("ready within 30 s; the road so far: ") + bench.road.join(QStringLiteral(" -> "))));
        QVERIFY(bench.projection.streaming(phoneId));
        QVERIFY(bench.control.controller->readyFor(phoneId));

        // The road a user sees: the environment and driver checks, the inspection, the start,
        // control.
        const QStringList milestones{QStringLiteral("Checking 正在后台检查 iPhone 投屏过滤驱动…"),
                                     QStringLiteral("Checking 正在检查 iPhone 信任与开发者模式…"),
                                     QStringLiteral("Casting 正在启动 USB 投屏…"), QStringLiteral("Controlling"),
                                     QStringLiteral("Ready 投屏和控制已就绪。")};
        const QString missing = missingMilestone(bench.road, milestones);
        QVERIFY2(missing.isEmpty(), qPrintable(missing + QStringLiteral(" in ") + bench.road.join(QStringLiteral(" -> "))));

        // Stopped by the operator, it stays stopped; a retry takes it back to ready.
        bench.coordinator->stop(phoneId);
        QVERIFY2(QTest::qWaitFor([&] { return !bench.projection.active(phoneId); }, 10000),
                 "the session ends within 10 s of the stop");
        QTest::qWait(1500);
        QCOMPARE(bench.message(), QStringLiteral("已手动停止。"));
        bench.coordinator->retry(phoneId);
        QVERIFY2(QTest::qWaitFor([&] { return bench.message() == QStringLiteral("投屏和控制已就绪。"); }, 30000),
                 qPrintable(QStringLiteral("ready again within 30 s; the road: ") + bench.road.join(QStringLiteral(" -> "))));
    }

private:
    TempDir scratch;
    std::unique_ptr<FakeCore> fake;
};

QTEST_GUILESS_MAIN(WorkflowRealObjectsTest)
#include "WorkflowRealObjectsTest.moc"
