// The connection workflow over the workbench's real objects: the core binding over the fake core
// library, the USB worker, the driver environment, the preflight, the mirroring sessions, phone
// control against the stand-in bridge, the installer client and the port recovery. A phone that
// is plugged in reaches "投屏和控制已就绪。" with nobody touching anything, through the phases
// a user sees.
#include "ControllerBench.h"
#include "DeviceFixtures.h"
#include "FakeCoreLibrary.h"
#include "devtree/SysfsFixture.h"

#include "devices/MirrorCoreBridge.h"
#include "devices/UsbCoreWorker.h"
#include "usb/UsbConnectionCoordinator.h"
#include "usb/UsbDeviceRecovery.h"
#include "usb/UsbDriverManager.h"
#include "usb/UsbFirstRunInstallerClient.h"
#include "usb/UsbFrameProvider.h"
#include "usb/UsbProjectionController.h"
#include "usb/UsbProjectionPreflight.h"

#include "platform/environment.h"
#include "support/TempDir.h"

#include <QTest>

#include <algorithm>
#include <fstream>
#include <memory>

using namespace tavrin::test;

namespace {

const QString udid = QStringLiteral("00008110-001A2C3E0E81801E");

// Every object of the workflow, made in the order the workbench makes them.
struct Workbench {
    explicit Workbench(const TempDir& scratch)
        : folder(QString::fromStdString(scratch.path().string()))
        , worker(&core, tree.roots())
        , drivers(&worker, nullptr, platform::systemClock(), folder)
        , preflight(&worker, &control.model, &drivers, nullptr, platform::systemClock(), folder)
        , projection(&core, &control.model, &frames)
        , installer(nullptr, folder)
        , recovery(nullptr, folder)
    {
        coordinator = std::make_unique<UsbConnectionCoordinator>(&control.model, &drivers, &preflight, &projection,
                                                                 control.controller.get(), &installer, &recovery);
        QObject::connect(coordinator.get(), &UsbConnectionCoordinator::statusesChanged, coordinator.get(), [this] {
            const QVariantMap status = coordinator->statuses().value(QStringLiteral("001")).toMap();
            const QString seen = status.value(QStringLiteral("phase")).toString() + QLatin1Char(' ')
                                 + status.value(QStringLiteral("message")).toString();
            if (!status.isEmpty() && (road.isEmpty() || road.last() != seen))
                road << seen;
        });
    }
    ~Workbench()
    {
        coordinator.reset();
        worker.beginShutdown();
    }

    QString message() const
    {
        return coordinator->statuses().value(QStringLiteral("001")).toMap().value(QStringLiteral("message")).toString();
    }

    QString folder;
    MirrorCoreBridge core;
    SysfsFixture tree;
    UsbCoreWorker worker;
    ControllerBench control;
    UsbDriverManager drivers;
    UsbProjectionPreflight preflight;
    UsbFrameProvider frames;
    UsbProjectionController projection;
    UsbFirstRunInstallerClient installer;
    UsbDeviceRecovery recovery;
    std::unique_ptr<UsbConnectionCoordinator> coordinator;
    QStringList road;
};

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
        Workbench bench(scratch);
        QVERIFY2(bench.core.isLoaded(), qPrintable(bench.core.loadError()));
        bench.control.script(QStringLiteral("check-setup"), {out(setupCompleted(udid)), exitWith(0)});
        bench.control.script(QStringLiteral("usb"), {out(readyEvent(1, udid))});

        bench.control.model.setDevices(listOf({usbPhone(QStringLiteral("001"), udid)}));
        const bool ready = QTest::qWaitFor([&] { return bench.message() == QStringLiteral("投屏和控制已就绪。"); }, 30000);
        QVERIFY2(ready, qPrintable(QStringLiteral("ready within 30 s; the road so far: ") + bench.road.join(QStringLiteral(" -> "))));
        QVERIFY(bench.projection.streaming(QStringLiteral("001")));
        QVERIFY(bench.control.controller->readyFor(QStringLiteral("001")));

        // The road a user sees: the environment and driver checks, the inspection, the start,
        // control.
        const QStringList milestones{QStringLiteral("Checking 正在后台检查 iPhone 投屏过滤驱动…"),
                                     QStringLiteral("Checking 正在检查 iPhone 信任与开发者模式…"),
                                     QStringLiteral("Casting 正在启动 USB 投屏…"), QStringLiteral("Controlling"),
                                     QStringLiteral("Ready 投屏和控制已就绪。")};
        qsizetype at = 0;
        for (const QString& milestone : milestones) {
            const auto found = std::find_if(bench.road.cbegin() + at, bench.road.cend(),
                                            [&](const QString& seen) { return seen.startsWith(milestone); });
            QVERIFY2(found != bench.road.cend(), qPrintable(milestone + QStringLiteral(" in ") + bench.road.join(QStringLiteral(" -> "))));
            at = found - bench.road.cbegin();
        }

        // Stopped by the operator, it stays stopped; a retry takes it back to ready.
        bench.coordinator->stop(QStringLiteral("001"));
        QVERIFY2(QTest::qWaitFor([&] { return !bench.projection.active(QStringLiteral("001")); }, 10000),
                 "the session ends within 10 s of the stop");
        QTest::qWait(1500);
        QCOMPARE(bench.message(), QStringLiteral("已手动停止。"));
        bench.coordinator->retry(QStringLiteral("001"));
        QVERIFY2(QTest::qWaitFor([&] { return bench.message() == QStringLiteral("投屏和控制已就绪。"); }, 30000),
                 qPrintable(QStringLiteral("ready again within 30 s; the road: ") + bench.road.join(QStringLiteral(" -> "))));
    }

private:
    TempDir scratch;
    std::unique_ptr<FakeCore> fake;
};

QTEST_GUILESS_MAIN(WorkflowRealObjectsTest)
#include "WorkflowRealObjectsTest.moc"
