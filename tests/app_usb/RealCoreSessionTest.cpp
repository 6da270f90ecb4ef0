// A whole wired mirroring session in the GUI over the real core library: the simulated phone on
// the emulated USB bus streams the 1170 x 2532, 60 fps fixture; the controller's worker copies
// its pictures into the frame provider until the stop.
// The emulated bus brings in glib, which names a member "signals": before Qt defines it.
#include "StreamingPhoneOnBus.h"
#include "sim/phone_usb/EmulatedBusQtTest.h"

#include "ProjectionBench.h"
#include "RealCoreOnBus.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "support/ProcessReaper.h"
#include "support/RunQueueWaits.h"
#include "support/PrivateLoopbackNetwork.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <fstream>
#include <memory>

using namespace tavrin::test;

namespace {

constexpr int ThumbWidth = 39;
constexpr int ThumbHeight = 84;

// Every picture of the fixture as Debian's ffmpeg decodes it (BT.709, as the core reads a
// phone-sized stream without colour tags), shrunk by area averaging: the independent reference
// for what the session shows.
QList<QImage> fixtureThumbnails(const std::filesystem::path& folder)
{
    const std::filesystem::path output = folder / "thumbnails.rgb";
    platform::process::LaunchOptions options;
    options.program = TAVRIN_FFMPEG;
    options.arguments = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i",
                         ::sim::videoFixturePath("h264_high_1170x2532.mp4"), "-vf",
                         "scale=" + std::to_string(ThumbWidth) + ":" + std::to_string(ThumbHeight) + ":flags=area:in_color_matrix=bt709",
                         "-f", "rawvideo", "-pix_fmt", "rgb24", output.string()};
    const auto ffmpeg = platform::process::spawn(options);
    const auto result = ffmpeg->wait(std::chrono::seconds(60));
    if (result.outcome != platform::process::WaitResult::Outcome::Exited || result.code != 0) {
        tavrin::test::endChild(ffmpeg.get());
        return {};
    }
    QFile file(QString::fromStdString(output.string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const qsizetype frameBytes = qsizetype(ThumbWidth) * ThumbHeight * 3;
    QList<QImage> thumbnails;
    for (qsizetype at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
        thumbnails << QImage(reinterpret_cast<const uchar*>(bytes.constData() + at), ThumbWidth, ThumbHeight,
                             ThumbWidth * 3, QImage::Format_RGB888)
                          .copy();
    return thumbnails;
}

// Mean difference per colour byte between the picture shrunk the same way and its closest
// reference picture.
double closestDistance(const QImage& picture, const QList<QImage>& references)
{
    const QImage shrunk = picture.convertToFormat(QImage::Format_RGB888)
                              .scaled(ThumbWidth, ThumbHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double best = 255;
    for (const QImage& reference : references) {
        double sum = 0;
        for (int y = 0; y < ThumbHeight; ++y) {
            const uchar* a = shrunk.constScanLine(y);
            const uchar* b = reference.constScanLine(y);
            for (int x = 0; x < ThumbWidth * 3; ++x)
                sum += std::abs(int(a[x]) - int(b[x]));
        }
        best = std::min(best, sum / (ThumbWidth * ThumbHeight * 3));
    }
    return best;
}

} // namespace

class RealCoreSessionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(tavrin::sim::SimulatedUsbBus::emulationActive());
        const QString failure = core.load();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        if (!hasPrivateLoopbackNetwork())
            QSKIP("needs a loopback network of its own, so no other usbmux service answers the core (run as root)");
    }

    void aWiredSessionStreamsTheFixtureAndStops()
    {
        StreamingPhoneOnBus onBus(core.scratch.path(), core.fixture);
        tavrin::sim::SimulatedUsbPhone& phone = onBus.phone;
        const QString udid = onBus.udid;
        QVERIFY2(onBus.usbmuxd.listening, "the simulated usbmuxd listens on its socket");

        ProjectionBench bench(core.bridge.get(), udid);
        QStringList statuses;
        QObject::connect(bench.controller.get(), &UsbProjectionController::statusesChanged, bench.controller.get(),
                         [&] { statuses << bench.status(wiredId); });
        bench.controller->start(wiredId);
        QCOMPARE(bench.transitionsStarted.size(), 1);
        QCOMPARE(bench.transitionsStarted.at(0).at(0).toString(), udid);

        runEventLoopWhile([&] { return !bench.controller->streaming(wiredId) && bench.controller->active(wiredId); },
                          30000);
        QVERIFY2(bench.controller->streaming(wiredId),
                 qPrintable("streaming within 30 s; status: " + bench.status(wiredId)));
        QCOMPARE(bench.transitionsFinished.size(), 1);
        QCOMPARE(bench.transitionsFinished.at(0).at(0).toString(), udid);
        QCOMPARE(bench.state(wiredId), QStringLiteral("仅投屏"));

        runEventLoop(500);
        const int versionsBefore = bench.version(wiredId);
        const tavrin::test::RunQueueWaits waits;
        QElapsedTimer measured;
        measured.start();
        runEventLoop(10000);
        const double seconds = measured.elapsed() / 1000.0;
        const double perSecond = (bench.version(wiredId) - versionsBefore) / seconds;
        // The rate itself is a figure, printed here and held by the projection benchmark; the
        // check only catches a stream that stalls or crawls. The frames a thread of this process
        // could not handle while it waited for a CPU (a busy machine) leave the floor.
        const double waitedPerSecond = std::chrono::duration<double>(waits.longestSince()).count() * 60.0 / seconds;
        qInfo("frame versions per second: %.1f (the phone sends 60); frames lost to CPU waits per second: %.1f",
              perSecond, waitedPerSecond);
        QVERIFY2(perSecond >= 30.0 - waitedPerSecond,
                 qPrintable(QString::number(perSecond) + " with " + QString::number(waitedPerSecond) + " lost to CPU waits"));

        QSize size;
        const QImage picture = bench.provider.requestImage(wiredId + "?v=" + QString::number(bench.version(wiredId)),
                                                           &size, QSize(-1, -1));
        QCOMPARE(size, QSize(1170, 2532));
        QCOMPARE(picture.size(), QSize(1170, 2532));
        QCOMPARE(picture.format(), QImage::Format_ARGB32);
        // One of the fixture's own pictures, in its colours: the same picture with red and blue
        // swapped (a BGRA/RGBA mix-up) lies far from every reference.
        const QList<QImage> references = fixtureThumbnails(core.scratch.path());
        QVERIFY2(references.size() >= 60, "ffmpeg decoded the fixture");
        const double distance = closestDistance(picture, references);
        const double swapped = closestDistance(picture.rgbSwapped(), references);
        qInfo("distance to the closest fixture picture: %.2f; with red and blue swapped: %.2f", distance, swapped);
        // The two decoders' rounding and the two shrinking filters leave a few levels apart.
        QVERIFY2(distance < 15.0, qPrintable(QString::number(distance)));
        QVERIFY2(swapped > distance + 40.0, qPrintable(QString::number(swapped)));

        bench.controller->stop(wiredId);
        QCOMPARE(bench.transitionsStarted.size(), 2);
        QVERIFY2(runEventLoopWhile([&] { return bench.controller->active(wiredId); }, 30000),
                 "the session ends within 30 s of its stop");
        QCOMPARE(bench.transitionsFinished.size(), 2);
        QCOMPARE(bench.connectionChanges.size(), 4);
        QCOMPARE(bench.version(wiredId), -1);
        QVERIFY(bench.provider.requestImage(wiredId, nullptr, QSize(-1, -1)).isNull());
        QCOMPARE(bench.controller->lastFailure(wiredId), UsbProjectionController::Failure::None);
        // The core saw the phone come back in its normal configuration (listed by usbmux, its
        // media and management interfaces on the bus without the screen-capture one).
        QCOMPARE(bench.status(wiredId), QStringLiteral("投屏已停止。"));
        QCOMPARE(bench.state(wiredId), QStringLiteral("待投屏"));
        QVERIFY2(!phone.inCaptureMode(), "the phone left the capture configuration");

        // The operator saw these, in this order (the core's own messages may come between).
        const QStringList expected{QStringLiteral("正在启动 USB 投屏…"), QStringLiteral("等待手机画面…"),
                                   QStringLiteral("正在投屏"), QStringLiteral("正在停止投屏并恢复 USB 配置…"),
                                   QStringLiteral("投屏已停止。")};
        qsizetype at = 0;
        for (const QString& text : expected) {
            at = statuses.indexOf(text, at);
            QVERIFY2(at >= 0, qPrintable(text + " in " + statuses.join(" | ")));
        }

        QFile log(core.logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY(text.contains(QStringLiteral("projection_diag id=001")));
        QVERIFY(text.contains(QStringLiteral("event=first_frame width=1170 height=2532")));
        QVERIFY2(!text.contains(udid, Qt::CaseInsensitive), "the log names no UDID");
        QVERIFY2(!text.contains(QString(udid).remove('-'), Qt::CaseInsensitive), "the log names no UDID");
    }

private:
    RealCoreOnBus core;
};

TAVRIN_EMULATED_BUS_QTEST_MAIN(RealCoreSessionTest)

#include "RealCoreSessionTest.moc"
