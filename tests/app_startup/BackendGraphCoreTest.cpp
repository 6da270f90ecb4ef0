// The object graph over the fake core library: the wireless receiver is started once, on the
// first turn of the event loop, and a casting request goes by the device's source.
#include "startup/BackendGraph.h"

#include "FakeCoreLibrary.h"

#include "devices/DeviceModel.h"
#include "devices/MirrorCoreBridge.h"
#include "usb/UsbProjectionController.h"

#include "platform/environment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class BackendGraphCoreTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;
    std::unique_ptr<tavrin::test::FakeCore> fake_;
    BackendGraph graph_;

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        // The fake library where the binding looks, beside an empty wireless host file.
        const QString runtime = folder_.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime + QStringLiteral("/Wireless")));
        QVERIFY(QFile::link(QDir(tavrin::test::fakeCoreFolder(QStringLiteral("complete"))).filePath("libTavrin.Core.so"),
                            runtime + QStringLiteral("/libTavrin.Core.so")));
        QFile host(runtime + QStringLiteral("/Wireless/Tavrin.WirelessHost"));
        QVERIFY(host.open(QIODevice::WriteOnly));
        host.close();
        QVERIFY(platform::env::set("TAVRIN_RUNTIME_DIR", runtime.toStdString()));
        fake_ = std::make_unique<tavrin::test::FakeCore>(runtime);
        graph_.build(folder_.filePath(QStringLiteral("logs/capture.txt")), false);
        QVERIFY(graph_.core->isLoaded());
    }

    void theWirelessReceiverStartsOnceOnTheFirstTurn()
    {
        QCOMPARE(fake_->calls("im_wireless_receiver_start"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(fake_->calls("im_wireless_receiver_start"), 1, 5000);
        // Several wireless poll ticks later it is still the one start.
        QTest::qWait(1600);
        QCOMPARE(fake_->calls("im_wireless_receiver_start"), 1);
    }

    void castingIsRoutedByTheDevicesSource()
    {
        const QVariantMap usb{{"id", "001"}, {"udid", "00008030-000000000000A001"}, {"name", "iPhone"},
                              {"source", "USB"}, {"state", "待投屏"}};
        const QVariantMap airPlay{{"id", "101"}, {"udid", "airplay-101"}, {"name", "iPad"},
                                  {"source", "AirPlay"}, {"state", "仅投屏"}};
        fake_->resetCalls();
        graph_.devices->setDevices({usb});
        graph_.devices->setWirelessDevices({airPlay});
        graph_.devices->startCasting("101");
        QVERIFY(graph_.projection->active("101"));
        graph_.devices->startCasting("001");
        QVERIFY(!graph_.projection->active("001"));
        QTRY_COMPARE_WITH_TIMEOUT(fake_->calls("im_wireless_session_create"), 1, 5000);
        QCOMPARE(fake_->calls("im_session_create"), 0);
        graph_.projection->stop("101");
        QTRY_VERIFY_WITH_TIMEOUT(!graph_.projection->active("101"), 5000);
    }
};

QTEST_MAIN(BackendGraphCoreTest)
#include "BackendGraphCoreTest.moc"
