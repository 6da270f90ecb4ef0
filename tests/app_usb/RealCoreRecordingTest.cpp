// A recording of a wired phone's picture over the real core library: the simulated phone on the
// emulated USB bus streams the 1170 x 2532, 60 fps fixture, the projection controller's worker
// puts the core's pictures into the frame provider, and the recording job feeds the newest one at
// 30 fps for 10 s into Debian's ffmpeg, once with the "hardware" choice (libx264 at its fastest
// real-time preset where no VA-API render node answers) and once with the default choice.
// ffprobe reads the staged file back.
//
// Whether the encoder holds real time at that size depends on the machine and its load; where it
// does not, the pump ends the job early for its backlog, the product's answer to a slow encoder.
// Either way the file must hold exactly the frames the pump wrote, at the phone's own size; the
// figures (frames due, written, in the file) are printed beside each other.
// The emulated bus brings in glib, which names a member "signals": before Qt defines it.
#include "StreamingPhoneOnBus.h"
#include "sim/phone_usb/EmulatedBusQtTest.h"

#include "ConfigFolder.h"
#include "MediaProbe.h"
#include "ProjectionBench.h"
#include "RealCoreOnBus.h"
#include "platform/clock.h"
#include "shell/LocalConfigStore.h"
#include "support/PrivateLoopbackNetwork.h"
#include "workbench/FfmpegTool.h"
#include "workbench/MediaOutputController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

using namespace tavrin::test;
using Kind = MediaOutputController::JobKind;

namespace {

constexpr int Fps = 30;
constexpr int Seconds = 10;
constexpr qint64 DueFrames = qint64(Fps) * Seconds + 1;

// Runs the event loop until `done` holds, looking every millisecond, at most `limitMs`.
bool runEventLoopUntil(const std::function<bool()>& done, int limitMs)
{
    QEventLoop loop;
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    look.start(1);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

} // namespace

class RealCoreRecordingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(tavrin::sim::SimulatedUsbBus::emulationActive());
        useWorkbenchApplicationNames();
        QVERIFY2(!ffmpeg::findTool(QString()).isEmpty(), "Debian's ffmpeg is installed (scripts/packages.txt)");
        const QString failure = core.load();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        if (!hasPrivateLoopbackNetwork())
            QSKIP("needs a loopback network of its own, so no other usbmux service answers the core (run as root)");
    }

    // Each recording starts without the recordings an earlier one staged.
    void init()
    {
        removeConfigFolder();
        QDir(MediaOutputController::stagingFolder()).removeRecursively();
    }

    // The machine's encoder, and the default choice (libx264's usual real-time preset).
    void tenSecondsOfThePhoneAtItsOwnSize_data()
    {
        QTest::addColumn<QString>("encoder");
        QTest::newRow("hardware") << "hardware";
        QTest::newRow("auto") << "auto";
    }

    void tenSecondsOfThePhoneAtItsOwnSize()
    {
        QFETCH(QString, encoder);
        StreamingPhoneOnBus onBus(core.scratch.path(), core.fixture);
        QVERIFY2(onBus.usbmuxd.listening, "the simulated usbmuxd listens on its socket");
        ProjectionBench bench(core.bridge.get(), onBus.udid);
        bench.model.setActiveId(wiredId);
        bench.controller->start(wiredId);
        QVERIFY2(runEventLoopWhile([&] { return bench.version(wiredId) < 0 && bench.controller->active(wiredId); }, 30000),
                 qPrintable("a first picture within 30 s; status: " + bench.status(wiredId)));
        QVERIFY2(bench.version(wiredId) >= 0, qPrintable("the session ended: " + bench.status(wiredId)));

        LocalConfigStore store;
        MediaOutputController media(&store, nullptr);
        // The tool gets all the time it needs to encode what was queued before its input ended.
        MediaOutputController::Limits limits;
        limits.stopGuard = std::chrono::seconds(90);
        media.setLimits(limits);
        media.setClock(&platform::systemClock());
        media.bind(&bench.model, &bench.provider, bench.controller.get(), nullptr);
        media.setEncoder(encoder);
        media.setFps(Fps);
        QStringList statuses;
        QObject::connect(&media, &MediaOutputController::changed, &media, [&] {
            if (!media.status().isEmpty() && (statuses.isEmpty() || statuses.last() != media.status()))
                statuses << media.status();
        });

        media.startRecording();
        QVERIFY2(media.recording(), qPrintable(media.status()));
        const MediaOutputController::Job& job = media.job(Kind::Recording);
        const QString path = job.outputPath;
        // The pump writes frame n once (n - 1) / fps seconds have passed: 10 s are over with frame
        // 30 x 10 + 1, and a stop right then (looked for every millisecond, well before the next
        // frame is due) ends the file with that frame.
        const bool pumping = runEventLoopUntil(
            [&] { return job.framesWritten >= DueFrames || !job.process.running() || job.stopping; }, Seconds * 1000 + 20000);
        QVERIFY2(pumping, "within 30 s the pump wrote 10 s of frames or ended the job");
        const auto now = platform::systemClock().monotonicNow();
        const qint64 elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - job.startedAt.value_or(now)).count();
        const qint64 due = qint64(Fps) * elapsedMs / 1000 + 1;
        const qint64 queuedBytes = qint64(job.process.pendingInput());
        // What the tool took in that time, beside the 30 fps it was due (its own buffers aside).
        const double frameBytes = 4.0 * job.frameSize.width() * job.frameSize.height();
        const double takenPerSecond =
            elapsedMs > 0 ? (double(job.framesWritten) - double(queuedBytes) / frameBytes) * 1000.0 / double(elapsedMs) : 0.0;
        const bool ranItsTime = !job.stopping && job.process.running() && job.framesWritten == due;
        media.stopRecording();
        QElapsedTimer draining;
        draining.start();
        QVERIFY2(runEventLoopWhile([&] { return job.process.running(); }, 120000),
                 "the tool finishes the file within 120 s of its input's end");
        const qint64 written = job.framesWritten;
        const QJsonObject stream = probeStream(path);
        const int inFile = stream.value("nb_read_frames").toString().toInt();
        qInfo("%dx%d at %d fps, encoder \"%s\": after %.2f s due %lld, written %lld (%lld MB still queued), in the "
              "file %d; the tool took %.1f frames a second (yardstick %d); %s (yardstick: written = due = %lld); the "
              "tool finished %.2f s after its input closed; statuses: %s",
              job.frameSize.width(), job.frameSize.height(), Fps, qPrintable(encoder), elapsedMs / 1000.0,
              static_cast<long long>(due), static_cast<long long>(written), static_cast<long long>(queuedBytes >> 20),
              inFile, takenPerSecond, Fps, ranItsTime ? "the job ran its 10 s" : "the job ended early for its backlog",
              static_cast<long long>(DueFrames), draining.elapsed() / 1000.0, qPrintable(statuses.join(" | ")));

        QCOMPARE(job.frameSize, QSize(1170, 2532));
        QCOMPARE(media.status(), QStringLiteral("录制已结束，可保存录制文件"));
        QCOMPARE(stream.value("codec_name").toString(), QStringLiteral("h264"));
        QCOMPARE(stream.value("width").toInt(), 1170);
        QCOMPARE(stream.value("height").toInt(), 2532);
        QCOMPARE(qint64(inFile), written);
        if (ranItsTime) {
            QVERIFY2(written >= DueFrames, qPrintable(QString::number(written)));
        } else {
            // Only the backlog ends a job early while its phone still mirrors.
            QVERIFY2(statuses.contains(QStringLiteral("编码速度不足，已结束输出；请降低输出帧率或尺寸")),
                     qPrintable(statuses.join(" | ")));
            QVERIFY(written < DueFrames);
        }
        QCOMPARE(media.pendingRecordings().size(), 1);
        QCOMPARE(media.pendingRecordings().first().toMap().value("path").toString(), path);

        bench.controller->stop(wiredId);
        QVERIFY2(runEventLoopWhile([&] { return bench.controller->active(wiredId); }, 30000),
                 "the session ends within 30 s of its stop");
    }

private:
    RealCoreOnBus core;
};

TAVRIN_EMULATED_BUS_QTEST_MAIN(RealCoreRecordingTest)

#include "RealCoreRecordingTest.moc"
