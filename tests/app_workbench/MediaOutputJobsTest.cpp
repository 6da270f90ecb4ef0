// The two output jobs with a stand-in tool that fails on purpose: a tool that cannot start, one
// that exits with an error, an empty output, the stop guard that can reach only its own run, a
// second stop, both jobs at once, and the controller's destruction with a tool that will not end.
#include "ConfigFolder.h"
#include "MediaFixture.h"

#include "workbench/MediaOutputController.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>

using namespace std::chrono_literals;
using namespace tavrin::test;
using Kind = MediaOutputController::JobKind;

namespace {

const QString category = QStringLiteral("录制输出");
const QString stopping = QStringLiteral("正在结束输出并封装文件…");

MediaOutputController::JobStart standIn(const QString& device, const QStringList& options, const QString& output = {})
{
    MediaOutputController::JobStart start;
    start.deviceId = device;
    start.frameSize = QSize(16, 8);
    start.fps = 30;
    start.program = QStringLiteral(TAVRIN_STAND_IN_FFMPEG);
    start.arguments = options;
    start.outputPath = output;
    return start;
}

QString staged(const TempDir& folder, const QByteArray& content)
{
    const QString path = QString::fromStdString((folder / "iPhone_20260315_142501_3f9a1c2e.mp4").string());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

// The stand-in has set up its signal handling once the kernel shows SIGTERM ignored.
bool ignoresTerminate(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigIgn:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGTERM - 1))) != 0;
    return false;
}

bool gone(int pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

class MediaOutputJobsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }
    void init() { removeConfigFolder(); }

    void aToolThatCannotStartLeavesNothingBehind()
    {
        LoggedSettings bench;
        MediaOutputController media(&bench.store, &bench.log);
        TempDir folder;
        const QString path = staged(folder, "");
        auto start = standIn(QStringLiteral("001"), {}, path);
        start.program = QString::fromStdString((folder / "no-such-ffmpeg").string());
        QSignalSpy changed(&media, &MediaOutputController::changed);
        QVERIFY(!media.startJob(Kind::Recording, start));
        QCOMPARE(media.status(), QStringLiteral("无法启动 FFmpeg：No such file or directory"));
        QVERIFY(!QFile::exists(path));
        QVERIFY(media.job(Kind::Recording).outputPath.isEmpty());
        QVERIFY(!media.recording());
        QVERIFY(changed.count() >= 1);
        QCOMPARE(bench.logged(category), QStringList{media.status()});
    }

    // How a run ends decides the message and what becomes of its file.
    void theEndOfARun_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("fileContent");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("recovered");
        const QString failedPrefix = QStringLiteral("输出失败：");
        QTest::newRow("recording with data, exit 0") << int(Kind::Recording) << QStringList{} << QByteArray("moov")
                                                     << "录制已结束，可保存录制文件" << true << false;
        QTest::newRow("recording with data, exit 1")
            << int(Kind::Recording) << QStringList{"--error", "写入失败", "--exit", "1"} << QByteArray("moov")
            << failedPrefix + "写入失败" << true << true;
        QTest::newRow("empty recording, exit 0") << int(Kind::Recording) << QStringList{} << QByteArray()
                                                 << "录制已结束，可保存录制文件" << false << false;
        QTest::newRow("empty recording, exit 1") << int(Kind::Recording) << QStringList{"--exit", "1"} << QByteArray()
                                                 << failedPrefix << false << false;
        QTest::newRow("stream, exit 0") << int(Kind::Streaming) << QStringList{} << QByteArray() << "推流已停止" << false << false;
        QTest::newRow("stream, exit 2") << int(Kind::Streaming) << QStringList{"--error", "Connection refused\n", "--exit", "2"}
                                        << QByteArray() << failedPrefix + "Connection refused\n" << false << false;
    }

    void theEndOfARun()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, fileContent);
        QFETCH(QString, status);
        QFETCH(bool, pending);
        QFETCH(bool, recovered);
        LoggedSettings bench;
        MediaOutputController media(&bench.store, &bench.log);
        TempDir folder;
        const QString path = staged(folder, fileContent);
        const Kind job = Kind(kind);
        QVERIFY(media.startJob(job, standIn(QStringLiteral("001"), options, job == Kind::Recording ? path : QString())));
        QCOMPARE(media.status(), job == Kind::Recording ? QStringLiteral("正在录制 · 来源 001") : QStringLiteral("正在推流 · 来源 001"));
        QCOMPARE(job == Kind::Recording ? media.recordingDevice() : media.streamingDevice(), QStringLiteral("001"));
        QVERIFY(media.feed(job, QByteArray(16 * 8 * 4, '\0')));
        media.stopRecording();
        media.stopStreaming();
        QCOMPARE(media.status(), stopping);
        QVERIFY2(job == Kind::Recording ? media.recording() : media.streaming(), "running until the tool has ended");
        QVERIFY(!media.feed(job, QByteArray(16 * 8 * 4, '\0'))); // no frames while stopping
        QTRY_VERIFY2_WITH_TIMEOUT(!media.recording() && !media.streaming(), "the stand-in ends once its input is closed", 10000);
        QCOMPARE(media.status(), status);
        QVERIFY(!media.job(job).stopping);
        QVERIFY(media.recordingDevice().isEmpty() && media.streamingDevice().isEmpty());
        QCOMPARE(media.pendingRecordings().size(), pending ? 1 : 0);
        if (job == Kind::Recording)
            QCOMPARE(QFile::exists(path), pending);
        if (pending) {
            const QVariantMap entry = media.pendingRecordings().first().toMap();
            QCOMPARE(entry.value("path").toString(), path);
            QCOMPARE(entry.value("device").toString(), QStringLiteral("001"));
            QCOMPARE(entry.value("name").toString(), QFileInfo(path).fileName());
            QCOMPARE(entry.value("recovered").toBool(), recovered);
            // Stored at once, not after the store's usual delay.
            QCOMPARE(jq(QStringLiteral(".output.pending[0].recovered")), recovered ? QStringLiteral("true") : QStringLiteral("false"));
        }
        QCOMPARE(bench.logged(category).last(), QString(status).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }

    // A long error output in two scripts: only the last 600 characters are shown, whole.
    void aLongErrorOutputShowsItsLastCharacters()
    {
        LoggedSettings bench;
        MediaOutputController media(&bench.store, &bench.log);
        const QString unit = QStringLiteral("编码器无法写入输出 frame=12 ");
        QVERIFY(media.startJob(Kind::Streaming, standIn(QStringLiteral("002"), {"--error", unit, "--repeat", "400", "--exit", "1"})));
        media.stopStreaming();
        QTRY_VERIFY2_WITH_TIMEOUT(!media.streaming(), "the stand-in ends", 10000);
        QCOMPARE(media.job(Kind::Streaming).errorTail.size(), 4000);
        const QString text = media.status();
        QVERIFY(text.startsWith(QStringLiteral("输出失败：")));
        const QString tail = text.mid(5);
        QCOMPARE(tail.size(), 600);
        QVERIFY(unit.repeated(400).endsWith(tail));
        QVERIFY(!tail.contains(QChar::ReplacementCharacter));
    }

    // A tool that hangs after its input was closed is asked to end once the guard's time is up;
    // one that ignores that too runs on until the controller goes.
    void theStopGuard_data()
    {
        QTest::addColumn<bool>("ignoresTerminate");
        QTest::newRow("ends when asked") << false;
        QTest::newRow("ignores the request") << true;
    }

    void theStopGuard()
    {
        QFETCH(bool, ignoresTerminate);
        LoggedSettings bench;
        auto media = std::make_unique<MediaOutputController>(&bench.store, &bench.log);
        media->setLimits({400ms, 300ms});
        QStringList options{"--linger"};
        if (ignoresTerminate)
            options << "--ignore-term";
        QVERIFY(media->startJob(Kind::Recording, standIn(QStringLiteral("001"), options)));
        const int pid = media->job(Kind::Recording).process.pid();
        if (ignoresTerminate)
            QTRY_VERIFY2_WITH_TIMEOUT(::ignoresTerminate(pid), "the stand-in ignores SIGTERM", 10000);
        QElapsedTimer clock;
        clock.start();
        media->stopRecording();
        media->stopRecording(); // a second stop: no second message, no second guard
        QCOMPARE(bench.logged(category).count(stopping), 1);
        if (!ignoresTerminate) {
            QTRY_VERIFY2_WITH_TIMEOUT(!media->recording(), "the guard ends the tool", 10000);
            QVERIFY2(clock.elapsed() >= 400, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(media->status(), QStringLiteral("输出失败："));
            return;
        }
        QTest::qWait(1000);
        QVERIFY2(media->recording(), "the tool ignored the request and still runs");
        clock.restart();
        media.reset(); // stop again, then a kill after the destruction's grace
        QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(gone(pid), "the tool was killed and reaped at the controller's destruction");
    }

    // The guard of a stopped run never reaches the next run of the same job.
    void aGuardReachesOnlyItsOwnRun()
    {
        LoggedSettings bench;
        MediaOutputController media(&bench.store, &bench.log);
        media.setLimits({600ms, 300ms});
        QVERIFY(media.startJob(Kind::Streaming, standIn(QStringLiteral("001"), {})));
        media.stopStreaming();
        QTRY_VERIFY2_WITH_TIMEOUT(!media.streaming(), "the first run ends with its input", 10000);
        QVERIFY(media.startJob(Kind::Streaming, standIn(QStringLiteral("001"), {"--linger"})));
        QTest::qWait(1200);
        QVERIFY2(media.streaming(), "the second run was not asked to end by the first run's guard");
        media.stopStreaming();
        QTRY_VERIFY2_WITH_TIMEOUT(!media.streaming(), "the second run's own guard ends it", 10000);
    }

    void bothJobsRunAtOnceWithTheirOwnPhones()
    {
        LoggedSettings bench;
        MediaOutputController media(&bench.store, &bench.log);
        TempDir folder;
        QVERIFY(media.startJob(Kind::Recording, standIn(QStringLiteral("001"), {}, staged(folder, "data"))));
        QVERIFY(media.startJob(Kind::Streaming, standIn(QStringLiteral("002"), {})));
        QVERIFY(!media.startJob(Kind::Streaming, standIn(QStringLiteral("003"), {}))); // still running
        QCOMPARE(media.recordingDevice(), QStringLiteral("001"));
        QCOMPARE(media.streamingDevice(), QStringLiteral("002"));
        media.stopStreaming();
        QTRY_VERIFY2_WITH_TIMEOUT(!media.streaming(), "the stream ends", 10000);
        QVERIFY(media.recording());
        media.stopRecording();
        QTRY_VERIFY2_WITH_TIMEOUT(!media.recording(), "the recording ends", 10000);
        QCOMPARE(media.pendingRecordings().size(), 1);
    }
};

QTEST_GUILESS_MAIN(MediaOutputJobsTest)
#include "MediaOutputJobsTest.moc"
