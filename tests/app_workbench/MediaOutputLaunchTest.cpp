// Launches and the frame pump with a stand-in tool, on a clock the test moves: the refusals in
// their order, the frame count the clock makes due, a frozen phone, a phone that turns, a tool
// that falls behind, and a phone whose mirroring ends.
#include "ConfigFolder.h"
#include "LaunchFixture.h"

#include "workbench/AudioSettingsController.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace tavrin::test;
using Kind = MediaOutputController::JobKind;

namespace {

const QString standIn = QStringLiteral(TAVRIN_STAND_IN_FFMPEG);

// A picture whose rows are padded beyond width × 4 bytes, as a decoder's frames may be.
QImage paddedPicture(int width, int height, QRgb (*colour)(int x, int y))
{
    const int stride = width * 4 + 64;
    auto* bytes = new uchar[static_cast<size_t>(stride) * height];
    QImage image(bytes, width, height, stride, QImage::Format_ARGB32, [](void* data) { delete[] static_cast<uchar*>(data); }, bytes);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colour(x, y));
    return image;
}

QRgb gradient(int x, int y)
{
    return qRgb(x * 5 & 0xFF, y * 3 & 0xFF, 0x40);
}

QRgb red(int, int)
{
    return qRgb(0xFF, 0, 0);
}

QRgb pixelOf(const QByteArray& raw, int width, int x, int y)
{
    const auto* pixel = reinterpret_cast<const uchar*>(raw.constData()) + (qsizetype(y) * width + x) * 4;
    return qRgba(pixel[2], pixel[1], pixel[0], pixel[3]);
}

} // namespace

class MediaOutputLaunchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }
    void init() { removeConfigFolder(); }

    void refusalsInTheirOrder_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<QString>("status");
        const QString noTool = QStringLiteral("未找到媒体运行组件 FFmpeg");
        const QString noSource = QStringLiteral("请选择正在投屏的目标设备");
        QTest::newRow("unbound") << "unbound" << false << noTool;
        QTest::newRow("no active phone") << "no frame" << false << noSource;
        QTest::newRow("phone not mirroring") << "not mirroring" << false << noSource;
        QTest::newRow("no frame yet") << "no frame" << true << noSource;
        QTest::newRow("stream address refused") << "bad address" << true << QStringLiteral("请输入与 RTMP、SRT 或 WHIP 协议匹配的完整地址");
        QTest::newRow("bad address, recording") << "bad address" << false << QString();
        QTest::newRow("no microphone") << "no microphone" << false << QStringLiteral("未找到系统默认麦克风，请在音频设置中关闭麦克风混音");
        QTest::newRow("only a monitor") << "monitor" << true << QStringLiteral("未找到系统默认麦克风，请在音频设置中关闭麦克风混音");
        QTest::newRow("staging folder blocked") << "staging blocked" << false << QStringLiteral("无法创建录制暂存目录");
        QTest::newRow("staging blocked, stream") << "staging blocked" << true << QString();
    }

    void refusalsInTheirOrder()
    {
        QFETCH(QString, situation);
        QFETCH(bool, streaming);
        QFETCH(QString, status);
        LaunchBench bench;
        bench.useTool(standIn, {"--linger"});
        writeConfigFile("{\"version\":1,\"audio\":{\"microphoneSource\":\"system\",\"mixMicrophone\":true}}");
        LocalConfigStore audioStore;
        AudioSettingsController audio(&audioStore, nullptr);
        bench.media->setStreamUrl(situation == "bad address" ? QStringLiteral("srt://127.0.0.1:9000") : QStringLiteral("rtmp://127.0.0.1/live/k"));
        if (situation != "no frame")
            bench.frames.setFrame(QStringLiteral("001"), paddedPicture(16, 32, gradient));
        if (situation == "not mirroring")
            bench.projection.mirroring.clear();
        if (situation == "unbound")
            bench.media->bind(&bench.devices, nullptr, &bench.projection, nullptr);
        if (situation == "no microphone" || situation == "monitor") {
            bench.media->bind(&bench.devices, &bench.frames, &bench.projection, &audio);
            const bool monitor = situation == "monitor";
            bench.media->setMicrophoneLookup([monitor](std::chrono::milliseconds) -> std::optional<platform::audio::InputSource> {
                if (!monitor)
                    return std::nullopt;
                return platform::audio::InputSource{"tavrin_test.monitor", "Monitor of tavrin_test", true};
            });
        }
        const QString staging = MediaOutputController::stagingFolder();
        if (situation == "staging blocked") {
            QDir().mkpath(QFileInfo(staging).path());
            QDir(staging).removeRecursively();
            QFile blocker(staging);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }

        if (streaming)
            bench.media->startStreaming();
        else
            bench.media->startRecording();
        const bool started = status.isEmpty();
        QCOMPARE(bench.media->job(streaming ? Kind::Streaming : Kind::Recording).process.running(), started);
        if (!started)
            QCOMPARE(bench.media->status(), status);
        if (situation == "staging blocked")
            QFile::remove(staging);
    }

    void aRunningJobIsNotLaunchedAgain()
    {
        LaunchBench bench;
        bench.useTool(standIn, {"--linger"});
        bench.frames.setFrame(QStringLiteral("001"), paddedPicture(16, 32, gradient));
        bench.media->startRecording();
        QVERIFY(bench.media->recording());
        const QString path = bench.media->job(Kind::Recording).outputPath;
        QVERIFY2(QFileInfo(path).fileName().contains(QRegularExpression("^iPhone_\\d{8}_\\d{6}_[0-9a-f]{8}\\.mp4$")), qPrintable(path));
        QCOMPARE(QFileInfo(path).absolutePath(), MediaOutputController::stagingFolder());
        // Another phone becomes active: the running job keeps its source, a second start does nothing.
        bench.projection.mirroring.insert(QStringLiteral("002"));
        bench.frames.setFrame(QStringLiteral("002"), paddedPicture(8, 8, red));
        bench.devices.setActiveId(QStringLiteral("002"));
        QSignalSpy changed(bench.media.get(), &MediaOutputController::changed);
        const QString status = bench.media->status();
        bench.media->startRecording();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(bench.media->status(), status);
        QCOMPARE(bench.media->recordingDevice(), QStringLiteral("001"));
        bench.media->stopRecording();
        QTRY_VERIFY2_WITH_TIMEOUT(!bench.media->recording(), "the lingering tool was asked to end by the stop guard", 10000);
    }

    // The frames the clock makes due, the picture repeated while the phone sends nothing new, its
    // padded rows written unpadded, and a turned phone letterboxed into the launch size.
    void framesFollowTheClockAndKeepTheLaunchSize()
    {
        LaunchBench bench;
        TempDir output;
        const QString input = QString::fromStdString((output / "input.raw").string());
        bench.useTool(standIn, {"--save-input", input});
        constexpr int width = 40;
        constexpr int height = 80;
        const QImage portrait = paddedPicture(width, height, gradient);
        bench.frames.setFrame(QStringLiteral("001"), portrait);
        bench.media->startStreaming(); // the stand-in takes any address: rtmp://127.0.0.1/live/k
        QVERIFY(!bench.media->streaming());
        bench.media->setStreamUrl(QStringLiteral("rtmp://127.0.0.1/live/k"));
        bench.media->startStreaming();
        QVERIFY(bench.media->streaming());
        const MediaOutputController::Job& job = bench.media->job(Kind::Streaming);
        QTRY_COMPARE_WITH_TIMEOUT(job.framesWritten, qint64(1), 5000);

        // A second of a frozen phone: 30 more copies of the same picture.
        bench.clock.advance(std::chrono::milliseconds(1000));
        QTRY_COMPARE_WITH_TIMEOUT(job.framesWritten, qint64(31), 5000);
        QTest::qWait(50);
        QCOMPARE(job.framesWritten, qint64(31));

        // The phone turns: the landscape picture goes into the portrait size between bars.
        bench.frames.setFrame(QStringLiteral("001"), paddedPicture(height, width, red));
        bench.clock.advance(std::chrono::milliseconds(100));
        QTRY_COMPARE_WITH_TIMEOUT(job.framesWritten, qint64(34), 5000);
        bench.media->stopStreaming();
        QTRY_VERIFY2_WITH_TIMEOUT(!bench.media->streaming(), "the stand-in read its input to the end and exited", 10000);
        QCOMPARE(bench.media->status(), QStringLiteral("推流已停止"));

        QFile file(input);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray all = file.readAll();
        const qsizetype frameBytes = qsizetype(width) * height * 4;
        QCOMPARE(all.size(), frameBytes * 34);
        const QByteArray first = all.left(frameBytes);
        for (int y = 0; y < height; y += 7)
            for (int x = 0; x < width; x += 3)
                QCOMPARE(pixelOf(first, width, x, y), portrait.pixel(x, y));
        QCOMPARE(all.mid(frameBytes * 30, frameBytes), first);
        const QByteArray turned = all.right(frameBytes);
        // 80×40 fits into 40×80 as 40×20, drawn from row 30.
        QCOMPARE(pixelOf(turned, width, 20, 10), qRgba(0, 0, 0, 255));
        QCOMPARE(pixelOf(turned, width, 20, 75), qRgba(0, 0, 0, 255));
        QCOMPARE(pixelOf(turned, width, 20, 40), qRgba(255, 0, 0, 255));
        QCOMPARE(pixelOf(turned, width, 0, 31), qRgba(255, 0, 0, 255));
    }

    void aToolThatFallsBehindEndsItsJob_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("it stops reading: two seconds wait in the write buffer") << "stops reading";
        QTest::newRow("more than three seconds of frames are due at once") << "late tick";
    }

    void aToolThatFallsBehindEndsItsJob()
    {
        QFETCH(QString, how);
        LaunchBench bench;
        const bool stopsReading = how == "stops reading";
        bench.useTool(standIn, stopsReading ? QStringList{"--stop-reading"} : QStringList{});
        bench.frames.setFrame(QStringLiteral("001"), paddedPicture(64, 64, gradient));
        bench.media->startRecording();
        const MediaOutputController::Job& job = bench.media->job(Kind::Recording);
        QTRY_COMPARE_WITH_TIMEOUT(job.framesWritten, qint64(1), 5000);
        const QString slow = QStringLiteral("编码速度不足，已结束输出；请降低输出帧率或尺寸");
        if (stopsReading) {
            // 64×64 at 30 fps: the limit is 0.98 MB, reached once the pipe is full too.
            for (int second = 0; second < 20 && !job.stopping; ++second) {
                bench.clock.advance(std::chrono::milliseconds(1000));
                QTRY_VERIFY2_WITH_TIMEOUT(job.stopping || job.framesWritten == 30 * (second + 1) + 1, "the second's frames were queued", 5000);
            }
            QVERIFY2(job.process.pendingInput() > 64 * 64 * 30 * 8, "the backlog went past two seconds of frames");
            QCOMPARE(bench.media->status(), slow);
        } else {
            bench.clock.advance(std::chrono::milliseconds(3100));
            // A tool that reads on may finish at once, so the log tells what the pump did.
            QTRY_VERIFY2_WITH_TIMEOUT(bench.settings.logged(QStringLiteral("录制输出")).contains(slow), "the pump noticed 94 frames due", 5000);
            QCOMPARE(job.framesWritten, qint64(1));
        }
        const QStringList logged = bench.settings.logged(QStringLiteral("录制输出"));
        // The stop's own message first, then the pump's (the tool's end may already follow).
        const qsizetype at = logged.indexOf(slow);
        QVERIFY2(at >= 1, qPrintable(logged.join(" | ")));
        QCOMPARE(logged.at(at - 1), QStringLiteral("正在结束输出并封装文件…"));
        QTRY_VERIFY2_WITH_TIMEOUT(!bench.media->recording(), "the tool ended after its input closed or the stop guard", 10000);
        QVERIFY(bench.media->status() != slow);
    }

    void thePhonesSessionEndingStopsTheJob()
    {
        LaunchBench bench;
        bench.useTool(standIn);
        bench.frames.setFrame(QStringLiteral("001"), paddedPicture(16, 16, gradient));
        bench.media->startRecording();
        const MediaOutputController::Job& job = bench.media->job(Kind::Recording);
        QTRY_COMPARE_WITH_TIMEOUT(job.framesWritten, qint64(1), 5000);
        bench.projection.mirroring.clear();
        QTRY_VERIFY2_WITH_TIMEOUT(!bench.media->recording(), "the next pump step stopped the job and the tool exited", 10000);
        QVERIFY(bench.settings.logged(QStringLiteral("录制输出")).contains(QStringLiteral("正在结束输出并封装文件…")));
        // The stand-in wrote no file: nothing is listed.
        QVERIFY(bench.media->pendingRecordings().isEmpty());
    }
};

QTEST_MAIN(MediaOutputLaunchTest)
#include "MediaOutputLaunchTest.moc"
