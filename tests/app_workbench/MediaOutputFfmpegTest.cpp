// A recording job running Debian's real FFmpeg: raw BGRA frames on its input become a fragmented
// MP4 file that ffprobe, an independent reader, takes apart. A normal stop, a tool killed in the
// middle of its run, and an argument the tool refuses.
#include "ConfigFolder.h"
#include "MediaProbe.h"
#include "MediaFixture.h"

#include "workbench/FfmpegTool.h"
#include "workbench/MediaOutputController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTest>

#include <csignal>

using namespace tavrin::test;
using Kind = MediaOutputController::JobKind;

namespace {

constexpr int width = 390;
constexpr int height = 844;
constexpr int fps = 30;

// The tool's arguments as a recording launch builds them: raw frames of the job's size and rate
// on standard input, H.264 into a fragmented MP4 at the staged path.
QStringList recordingArguments(const QString& path, const QString& encoder = QStringLiteral("libx264"))
{
    return {"-hide_banner", "-loglevel", "warning", "-y",
            "-f", "rawvideo", "-pixel_format", "bgra",
            "-video_size", QStringLiteral("%1x%2").arg(width).arg(height),
            "-framerate", QString::number(fps),
            "-i", "pipe:0",
            "-map", "0:v:0", "-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2",
            "-c:v", encoder, "-b:v", "8000k", "-pix_fmt", "yuv420p",
            "-preset", "veryfast", "-tune", "zerolatency",
            "-an",
            "-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-f", "mp4", path};
}

QByteArray frame(int number)
{
    QByteArray bytes(width * height * 4, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            char* pixel = bytes.data() + (y * width + x) * 4;
            pixel[0] = char((x + number * 4) & 0xFF);
            pixel[1] = char((y + number * 2) & 0xFF);
            pixel[2] = char(number * 8 & 0xFF);
            pixel[3] = char(0xFF);
        }
    return bytes;
}

// Feeds `count` frames, each as soon as the pipe has taken the one before (as the frame pump
// keeps the backlog small).
bool feedFrames(MediaOutputController& media, int first, int count)
{
    QElapsedTimer waited;
    waited.start();
    for (int i = first; i < first + count; ++i) {
        while (media.job(Kind::Recording).process.pendingInput() > 0) {
            if (waited.elapsed() > 60000 || !media.recording())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (!media.feed(Kind::Recording, frame(i)))
            return false;
    }
    return true;
}

// The movie fragments the file has begun (their "moof" boxes).
int fragmentsBegun(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count("moof")) : 0;
}

QString stagedPath(const TempDir& folder)
{
    return QString::fromStdString((folder / "iPhone_20260315_142501_3f9a1c2e.mp4").string());
}

MediaOutputController::JobStart recordingStart(const QStringList& arguments)
{
    MediaOutputController::JobStart start;
    start.deviceId = QStringLiteral("001");
    start.frameSize = QSize(width, height);
    start.fps = fps;
    start.program = ffmpeg::findTool(QString());
    start.arguments = arguments;
    start.outputPath = arguments.last();
    return start;
}

} // namespace

class MediaOutputFfmpegTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useWorkbenchApplicationNames();
        QVERIFY2(!ffmpeg::findTool(QString()).isEmpty(), "Debian's ffmpeg is installed (scripts/packages.txt)");
    }
    void init() { removeConfigFolder(); }

    void aStoppedRecordingIsACompleteFile()
    {
        LoggedSettings bench;
        MediaOutputController media(&bench.store, &bench.log);
        TempDir folder;
        const QString path = stagedPath(folder);
        QVERIFY(media.startJob(Kind::Recording, recordingStart(recordingArguments(path))));
        QVERIFY2(feedFrames(media, 0, 90), "90 frames taken by the tool");
        media.stopRecording();
        QTRY_VERIFY2_WITH_TIMEOUT(!media.recording(), "ffmpeg finishes the file once its input is closed", 60000);
        QCOMPARE(media.status(), QStringLiteral("录制已结束，可保存录制文件"));
        QCOMPARE(media.pendingRecordings().size(), 1);
        QCOMPARE(media.pendingRecordings().first().toMap().value("recovered").toBool(), false);
        const QJsonObject stream = probeStream(path);
        QCOMPARE(stream.value("codec_name").toString(), QStringLiteral("h264"));
        QCOMPARE(stream.value("width").toInt(), width);
        QCOMPARE(stream.value("height").toInt(), height);
        QCOMPARE(stream.value("nb_read_frames").toString(), QStringLiteral("90"));
        QCOMPARE(stream.value("duration").toString().toDouble(), 3.0);
    }

    // Killed in the middle of its run, the tool leaves the fragments it had written: the file is
    // listed as recovered and still plays up to the last whole fragment.
    void aKilledToolLeavesARecoveredRecording()
    {
        LoggedSettings bench;
        MediaOutputController media(&bench.store, &bench.log);
        TempDir folder;
        const QString path = stagedPath(folder);
        // A key frame every 30 frames, so fragments are closed while the run goes on.
        QStringList arguments = recordingArguments(path);
        arguments.insert(arguments.indexOf("-an"), "-g");
        arguments.insert(arguments.indexOf("-an"), "30");
        QVERIFY(media.startJob(Kind::Recording, recordingStart(arguments)));
        QVERIFY2(feedFrames(media, 0, 75), "75 frames taken by the tool");
        // A second fragment begun means the first one is whole in the file.
        QTRY_VERIFY2_WITH_TIMEOUT(fragmentsBegun(path) >= 2, "two fragments reach the file", 60000);
        QCOMPARE(::kill(media.job(Kind::Recording).process.pid(), SIGKILL), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(!media.recording(), "the killed tool is reaped", 10000);
        QVERIFY(media.status().startsWith(QStringLiteral("输出失败：")));
        QCOMPARE(media.pendingRecordings().size(), 1);
        QCOMPARE(media.pendingRecordings().first().toMap().value("recovered").toBool(), true);
        const QJsonObject stream = probeStream(path);
        QCOMPARE(stream.value("codec_name").toString(), QStringLiteral("h264"));
        const int frames = stream.value("nb_read_frames").toString().toInt();
        QVERIFY2(frames >= 30 && frames < 75, qPrintable(QString::number(frames)));
    }

    // The controller goes while the tool records: the tool gets the end of its input, finishes
    // the file, and the recording is stored as pending before the destruction ends.
    void aRecordingRunningAtTheControllersEndIsFinished()
    {
        TempDir folder;
        const QString path = stagedPath(folder);
        {
            LoggedSettings bench;
            MediaOutputController media(&bench.store, &bench.log);
            QVERIFY(media.startJob(Kind::Recording, recordingStart(recordingArguments(path))));
            QVERIFY2(feedFrames(media, 0, 30), "30 frames taken by the tool");
            QTRY_VERIFY2_WITH_TIMEOUT(media.job(Kind::Recording).process.pendingInput() == 0, "the last frame is in the pipe", 30000);
        }
        QCOMPARE(jq(QStringLiteral("[.output.pending[0].recovered, .output.pending[0].device]")), QStringLiteral("[false,\"001\"]"));
        const QJsonObject stream = probeStream(path);
        QCOMPARE(stream.value("codec_name").toString(), QStringLiteral("h264"));
        QCOMPARE(stream.value("nb_read_frames").toString(), QStringLiteral("30"));
    }

    void anArgumentTheToolRefuses()
    {
        LoggedSettings bench;
        MediaOutputController media(&bench.store, &bench.log);
        TempDir folder;
        const QString path = stagedPath(folder);
        QVERIFY(media.startJob(Kind::Recording, recordingStart(recordingArguments(path, QStringLiteral("h264_nosuch")))));
        // The tool opens its encoder once it has read the first frame.
        QVERIFY(media.feed(Kind::Recording, frame(0)));
        QTRY_VERIFY2_WITH_TIMEOUT(!media.recording(), "ffmpeg exits on an unknown encoder", 30000);
        QCOMPARE(media.status(), QStringLiteral("输出失败：Unknown encoder 'h264_nosuch'\n"));
        QVERIFY(media.pendingRecordings().isEmpty());
        QVERIFY(!QFileInfo::exists(path));
    }
};

QTEST_GUILESS_MAIN(MediaOutputFfmpegTest)
#include "MediaOutputFfmpegTest.moc"
