// The projection preflight's states on a manual clock, with the real USB worker over the fake core
// library, whose libusb-0.1 probe answers from a script.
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

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <memory>

using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

const QString probing = QStringLiteral("正在后台检查 iPhone 投屏过滤驱动…");
const QString settling = QStringLiteral("正在等待系统 USB 驱动稳定，并复查投屏过滤驱动…");
const QString filterMissing = QStringLiteral("当前 iPhone 尚未安装或启用 libusb0 投屏过滤驱动，请打开驱动管理。");
const QString readyText = QStringLiteral("已检测到 libusb0 投屏过滤驱动，正在启动 USB 投屏…");
const QString waiting = QStringLiteral("等待检查投屏驱动");
const QString noDevice = QStringLiteral("请先连接并选择一台 iPhone。");
const QString udid = QStringLiteral("00008110-001A2C3E0E81801E");

QVariantMap result(const QString& status, bool ready = false, bool setup = false, bool manager = false)
{
    return {{"status", status}, {"ready", ready}, {"driverSetupRequired", setup}, {"driverManagerRequired", manager}};
}

QVariantMap phone(quint64 epoch = 1)
{
    return with(usbPhone("001", udid), "connectionEpoch", QVariant::fromValue<quint64>(epoch));
}

} // namespace

class UsbProjectionPreflightTest : public QObject {
    Q_OBJECT

    // The start-up's objects that the preflight meets, with the switch tool beside "the program".
    struct Bench {
        explicit Bench(MirrorCoreBridge* bridge, bool withWorker = true)
            : worker(withWorker ? std::make_unique<UsbCoreWorker>(bridge, tree.roots()) : nullptr),
              drivers(worker.get(), nullptr, clock, folder()),
              preflight(worker.get(), &model, &drivers, nullptr, clock, folder())
        {
            restoreSwitchTool();
            model.setDevices(listOf({phone()}));
        }
        ~Bench()
        {
            if (worker)
                worker->beginShutdown();
        }
        QString folder() const { return QString::fromStdString(programFolder.path().string()); }
        QString switchTool() const { return folder() + "/Tavrin.UsbConfigurationSwitch"; }
        void restoreSwitchTool() const { std::ofstream(switchTool().toStdString()) << "#!/bin/sh\n"; }
        bool environmentKnown()
        {
            return QTest::qWaitFor([&] { return drivers.environmentKnown(); }, 5000);
        }
        // Checks the phone and waits until the probe's answer has been taken in.
        QVariantMap probeAnswer(const QString& id = "001")
        {
            preflight.check(id);
            if (preflight.statusFor(id) != probing)
                return result("no probe was sent: " + preflight.statusFor(id));
            if (!QTest::qWaitFor([&] { return preflight.statusFor(id) != probing; }, 5000))
                return result("no probe answer within 5 s");
            return preflight.results().value(id).toMap();
        }

        TempDir programFolder;
        ManualClock clock;
        SysfsFixture tree;
        std::unique_ptr<UsbCoreWorker> worker;
        DeviceModel model;
        UsbDriverManager drivers;
        UsbProjectionPreflight preflight;
    };

private slots:
    void initTestCase()
    {
        platform::env::set("TAVRIN_RUNTIME_DIR", fakeCoreFolder("complete").toStdString());
        bridge = std::make_unique<MirrorCoreBridge>();
        QVERIFY2(bridge->isLoaded(), qPrintable(bridge->loadError()));
        fake = std::make_unique<FakeCore>(fakeCoreFolder("complete"));
    }

    void init() { fake->scriptLibusb({}, {}); }

    void blockedStepsNameTheirReasonAndSendNoProbe()
    {
        {
            Bench bench(bridge.get(), false);
            bench.preflight.check("001");
            QCOMPARE(bench.preflight.results(), (QVariantMap{{"001", result("USB 核心不可用。")}}));
        }
        platform::env::set("TAVRIN_RUNTIME_DIR", fakeCoreFolder("version17").toStdString());
        MirrorCoreBridge oldCore;
        platform::env::set("TAVRIN_RUNTIME_DIR", fakeCoreFolder("complete").toStdString());
        {
            Bench bench(&oldCore);
            bench.preflight.check("001");
            QCOMPARE(bench.preflight.statusFor("001"), QStringLiteral("Core DLL API 版本不匹配（需要 18）。"));
        }

        Bench bench(bridge.get());
        QVERIFY2(bench.environmentKnown(), "the driver manager's first environment check was not answered");
        const int probes = fake->calls("im_is_libusb0_device_available");
        QFile::remove(bench.switchTool());
        bench.preflight.check("001");
        QCOMPARE(bench.preflight.status(),
                 QStringLiteral("缺少 USB 配置辅助程序。请将 Tavrin.UsbConfigurationSwitch 放在塔文程序旁。"));
        bench.restoreSwitchTool();
        bench.preflight.check("001");
        QCOMPARE(bench.preflight.status(), probing);

        bench.preflight.check("404");
        QCOMPARE(bench.preflight.statusFor("404"), noDevice);
        bench.model.setWirelessDevices(listOf({airPlaySender("002", "AA:BB", "Ann's iPad")}));
        bench.preflight.check("002");
        QCOMPARE(bench.preflight.statusFor("002"), QStringLiteral("所选设备不是 USB 连接。"));
        bench.preflight.check("");
        QCOMPARE(bench.preflight.checkedDeviceId(), QString());
        QCOMPARE(bench.preflight.results().value("").toMap(), result(noDevice));
        QVERIFY(QTest::qWaitFor([&] { return bench.preflight.statusFor("001") != probing; }, 5000));
        QCOMPARE(fake->calls("im_is_libusb0_device_available"), probes + 1);
        QCOMPARE(bench.preflight.results().keys(), (QStringList{"", "001", "002", "404"}));
    }

    void theDriverEnvironmentComesFirst()
    {
        // A driver manager whose worker has no core: its answer is a failed environment read.
        SysfsFixture tree;
        UsbCoreWorker coreless(nullptr, tree.roots());
        ManualClock clock;
        Bench bench(bridge.get());
        UsbDriverManager drivers(&coreless, nullptr, clock);
        UsbProjectionPreflight preflight(bench.worker.get(), &bench.model, &drivers, nullptr, clock, bench.folder());
        preflight.check("001");
        QCOMPARE(preflight.results().value("001").toMap(), result("正在后台检查 Apple USB 驱动环境…"));
        QVERIFY(QTest::qWaitFor([&] { return drivers.environmentKnown(); }, 5000));
        preflight.check("001");
        QCOMPARE(preflight.results().value("001").toMap(),
                 result("读取驱动环境失败，错误码 -2。USB 核心不可用。", false, true, false));
        coreless.beginShutdown();
    }

    void negativeAnswersSettleThenAskForTheDriver_data()
    {
        QTest::addColumn<std::chrono::milliseconds>("apart");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("flags");
        QTest::newRow("3 s apart") << std::chrono::milliseconds(3000) << filterMissing << true;
        QTest::newRow("6 s apart") << std::chrono::milliseconds(6000) << filterMissing << true;
        QTest::newRow("7 s apart") << std::chrono::milliseconds(7000) << settling << false;
    }

    void negativeAnswersSettleThenAskForTheDriver()
    {
        QFETCH(std::chrono::milliseconds, apart);
        QFETCH(QString, second);
        QFETCH(bool, flags);
        fake->scriptLibusb({0}, {0});
        Bench bench(bridge.get());
        QVERIFY(bench.environmentKnown());
        QCOMPARE(bench.probeAnswer(), result(settling));
        const int probes = fake->calls("im_is_libusb0_device_available");
        bench.clock.advance(2999ms);
        bench.preflight.check("001");
        QCOMPARE(bench.preflight.status(), settling);
        QTest::qWait(20);
        QCOMPARE(fake->calls("im_is_libusb0_device_available"), probes);
        bench.clock.advance(apart - 2999ms);
        QCOMPARE(bench.probeAnswer(), result(second, false, flags, flags));
        QCOMPARE(bench.preflight.driverManagerRequired(), flags);
    }

    void aPositiveAnswerResetsTheSettleCount()
    {
        fake->scriptLibusb({0, 0, 0}, {0, 1, 0});
        Bench bench(bridge.get());
        QVERIFY(bench.environmentKnown());
        QCOMPARE(bench.probeAnswer(), result(settling));
        bench.clock.advance(3s);
        QCOMPARE(bench.probeAnswer(), result(readyText, true));
        QVERIFY(bench.preflight.ready());
        // A re-plug takes the phone out of its ready result; the next negative answer settles.
        bench.model.setDevices(listOf({phone(2)}));
        bench.clock.advance(3s);
        QCOMPARE(bench.probeAnswer(), result(settling));
    }

    void aProbeFailureShowsItsCode()
    {
        fake->scriptLibusb({-2}, {0});
        Bench bench(bridge.get());
        QVERIFY(bench.environmentKnown());
        QCOMPARE(bench.probeAnswer(), result("检查 USB 投屏驱动失败，错误码 -2。"));
    }

    void aReadyResultStandsUntilANewConnection()
    {
        fake->scriptLibusb({0}, {1});
        Bench bench(bridge.get());
        QVERIFY(bench.environmentKnown());
        QCOMPARE(bench.probeAnswer(), result(readyText, true));
        const int probes = fake->calls("im_is_libusb0_device_available");
        QSignalSpy changes(&bench.preflight, &UsbProjectionPreflight::resultChanged);
        bench.clock.advance(60s);
        bench.preflight.check("001");
        QTest::qWait(20);
        QCOMPARE(fake->calls("im_is_libusb0_device_available"), probes);
        QCOMPARE(changes.size(), 0);
        QVERIFY(bench.preflight.readyFor("001"));

        bench.model.setDevices(listOf({phone(2)}));
        bench.preflight.check("001");
        QCOMPARE(bench.preflight.results().value("001").toMap(), result(probing));
        QVERIFY(QTest::qWaitFor([&] { return bench.preflight.readyFor("001"); }, 5000));
        QCOMPARE(fake->calls("im_is_libusb0_device_available"), probes + 1);
    }

    void answersForAForgottenOrChangedProbeAreDropped()
    {
        fake->scriptLibusb({0}, {1});
        Bench bench(bridge.get());
        QVERIFY(bench.environmentKnown());
        QSignalSpy answers(bench.worker.get(), &UsbCoreWorker::libusbCheckFinished);
        bench.preflight.check("001");
        bench.preflight.invalidate("001");
        QVERIFY2(QTest::qWaitFor([&] { return answers.size() == 1; }, 5000), "the worker's probe answer");
        QTest::qWait(20);
        QCOMPARE(bench.preflight.results().value("001").toMap(), result(waiting));

        // The phone re-plugged while its probe ran: the answer is dropped and the spacing cleared.
        bench.preflight.check("001");
        QCOMPARE(bench.preflight.status(), probing);
        bench.model.setDevices(listOf({phone(5)}));
        QVERIFY2(QTest::qWaitFor([&] { return answers.size() == 2; }, 5000), "the worker's second probe answer");
        QTest::qWait(20);
        QCOMPARE(bench.preflight.status(), probing);
        bench.preflight.check("001");
        QVERIFY2(QTest::qWaitFor([&] { return answers.size() == 3; }, 5000), "a probe sent at once after the drop");
        QVERIFY(QTest::qWaitFor([&] { return bench.preflight.ready(); }, 5000));
    }

    void twoDevicesCheckedInTurn()
    {
        fake->scriptLibusb({0}, {1});
        Bench bench(bridge.get());
        QVERIFY(bench.environmentKnown());
        bench.model.setDevices(listOf({phone(), usbPhone("002", "00008120-000B1C2D3E4F5061")}));
        QCOMPARE(bench.probeAnswer("001"), result(readyText, true));
        QSignalSpy status(&bench.preflight, &UsbProjectionPreflight::statusChanged);
        bench.preflight.check("002");
        QCOMPARE(bench.preflight.checkedDeviceId(), QStringLiteral("002"));
        QCOMPARE(bench.preflight.status(), probing);
        QVERIFY(!bench.preflight.ready());
        QCOMPARE(status.size(), 2); // the switch, then the probing result
        bench.preflight.check("001");
        QCOMPARE(bench.preflight.status(), readyText);
        QVERIFY(bench.preflight.ready());
        QCOMPARE(status.size(), 3);
        QVERIFY(QTest::qWaitFor([&] { return bench.preflight.readyFor("002"); }, 5000));
        QCOMPARE(bench.preflight.results().size(), 2);
        QCOMPARE(bench.preflight.statusFor("never"), QString());
        QVERIFY(!bench.preflight.driverSetupRequiredFor("never"));
        QVERIFY(!bench.preflight.driverManagerRequiredFor("never"));
    }

    void anUpdateThatRepeatsTheResultEmitsNothing()
    {
        Bench bench(bridge.get(), false);
        QSignalSpy status(&bench.preflight, &UsbProjectionPreflight::statusChanged);
        QSignalSpy changes(&bench.preflight, &UsbProjectionPreflight::resultChanged);
        bench.preflight.update("005", "x", false, true, false);
        QCOMPARE(status.size(), 1);
        QCOMPARE(changes.size(), 1);
        bench.preflight.update("005", "x", false, true, false);
        QCOMPARE(status.size(), 1);
        QCOMPARE(changes.size(), 1);
        // Only the hidden flag differs for the checked device: the result changed, the copies did not.
        bench.preflight.check("005");
        bench.preflight.update("005", "USB 核心不可用。", false, true, false);
        const qsizetype before = changes.size();
        bench.preflight.update("005", "USB 核心不可用。", false, false, false);
        QCOMPARE(changes.size(), before + 1);
    }

private:
    std::unique_ptr<MirrorCoreBridge> bridge;
    std::unique_ptr<FakeCore> fake;
};

QTEST_GUILESS_MAIN(UsbProjectionPreflightTest)
#include "UsbProjectionPreflightTest.moc"
