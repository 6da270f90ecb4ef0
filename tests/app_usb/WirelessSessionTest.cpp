// An AirPlay mirroring session in the GUI over the real core library, whose receiver runs the
// wireless host's stand-in: the sender it lists streams into the frame provider, and the session
// announces its start and its end once each, with no USB transition.
#include "ProjectionBench.h"

#include "platform/environment.h"
#include "support/GreyRampPictures.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace tavrin::test;

namespace {

constexpr int Width = 320;
constexpr int Height = 240;
constexpr int Frames = 30;

// The pictures the stand-in host sends.
void writeSenderFrames(const std::filesystem::path& folder)
{
    writeGreyRampPictures(folder / "frames.yuv", Width, Height, Frames);
    std::ofstream(folder / "frames.size") << Width << ' ' << Height << '\n';
}

} // namespace

class WirelessSessionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        std::filesystem::create_directories(scratch.path() / "host");
        std::filesystem::create_directories(scratch.path() / "run");
        writeSenderFrames(scratch.path() / "host");
        platform::env::set("XDG_RUNTIME_DIR", (scratch.path() / "run").string());
        platform::env::set("TAVRIN_LOG_FILE", (scratch.path() / "tavrin.log").string());
        platform::env::set("TAVRIN_SIM_HOST_DIR", (scratch.path() / "host").string());
        platform::env::set("TAVRIN_SIM_HOST_SCENARIO", "mirror");
        platform::env::set("TAVRIN_RUNTIME_DIR", TAVRIN_WIRELESS_RUNTIME_DIR);
        bridge = std::make_unique<MirrorCoreBridge>();
        QVERIFY2(bridge->isLoaded(), qPrintable(bridge->loadError()));
    }

    void anAirPlaySenderMirrorsAndStops()
    {
        QCOMPARE(bridge->startWirelessReceiver(), 0);
        // The sender shows up in the receiver's list once the host has connected it.
        QString udid;
        QElapsedTimer waited;
        waited.start();
        while (udid.isEmpty() && waited.elapsed() < 10000) {
            MirrorAbi::DeviceInfo listed[4]{};
            unsigned count = 4;
            if (bridge->refreshWirelessDevices(listed, &count) == 0 && count == 1)
                udid = QString::fromUtf16(listed[0].udid);
            else
                QTest::qWait(20);
        }
        QCOMPARE(udid, QStringLiteral("airplay://sender-1"));

        ProjectionBench bench(bridge.get());
        bench.model.setWirelessDevices(listOf({airPlaySender(senderId, QStringLiteral("sender-1"), QStringLiteral("Alice iPhone"))}));
        bench.controller->start(senderId);
        runEventLoopWhile([&] { return bench.wirelessStarted.isEmpty() && bench.controller->active(senderId); }, 10000);
        QCOMPARE(bench.wirelessStarted.size(), 1);
        QCOMPARE(bench.wirelessStarted.at(0).at(0).toString(), senderId);
        QVERIFY(bench.version(senderId) >= 1);
        QCOMPARE(bench.status(senderId), QStringLiteral("正在投屏"));
        QCOMPARE(bench.state(senderId), QStringLiteral("仅投屏"));
        QSize size;
        const QImage picture = bench.provider.requestImage(senderId, &size, QSize(-1, -1));
        QCOMPARE(size, QSize(Width, Height));
        // The ramp in grey: equal colour channels that rise along the row.
        const QColor left = picture.pixelColor(10, 10);
        const QColor right = picture.pixelColor(120, 10);
        QVERIFY2(qAbs(left.red() - left.blue()) <= 3 && qAbs(left.green() - left.blue()) <= 3,
                 qPrintable(left.name()));
        QVERIFY2(right.green() > left.green() + 60, qPrintable(left.name() + " " + right.name()));

        runEventLoop(300);
        QCOMPARE(bench.wirelessStarted.size(), 1);
        bench.controller->stop(senderId);
        QCOMPARE(bench.wirelessEnded.size(), 1);
        QVERIFY2(runEventLoopWhile([&] { return bench.controller->active(senderId); }, 10000),
                 "the AirPlay session ends within 10 s of its stop");
        QCOMPARE(bench.wirelessEnded.size(), 1);
        QCOMPARE(bench.status(senderId), QStringLiteral("投屏已停止。"));
        QCOMPARE(bench.version(senderId), -1);
        QVERIFY(bench.transitionsStarted.isEmpty() && bench.transitionsFinished.isEmpty());
        QCOMPARE(bench.controller->lastFailure(senderId), UsbProjectionController::Failure::None);
    }

private:
    TempDir scratch;
    std::unique_ptr<MirrorCoreBridge> bridge;
};

QTEST_GUILESS_MAIN(WirelessSessionTest)
#include "WirelessSessionTest.moc"
