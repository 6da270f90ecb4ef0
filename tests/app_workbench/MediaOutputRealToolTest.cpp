// Launches and the frame pump running Debian's real ffmpeg, read back by ffprobe: a phone-sized
// recording, an RTMP and an SRT stream into listening ffmpeg peers, a WHIP stream that this
// ffmpeg cannot make, and the system microphone of a private PulseAudio daemon mixed in.
#include "ConfigFolder.h"
#include "MediaProbe.h"
#include "LaunchFixture.h"

#include "platform/audio_input.h"
#include "platform/process.h"
#include "support/ProcessReaper.h"
#include "support/PulseAudioServer.h"
#include "workbench/AudioSettingsController.h"
#include "workbench/FfmpegTool.h"

#include <QFile>
#include <QJsonObject>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavrin::test;
using Kind = MediaOutputController::JobKind;

namespace {

QImage phonePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb(x & 0xFF, y & 0xFF, (x + y) & 0xFF);
    }
    return image;
}

// A port of the loopback that was free a moment ago.
int freePort(int type)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Whether the kernel lists a socket bound to the port ("/proc/net/tcp" listening, or "udp").
bool bound(const QString& table, int port, bool listening)
{
    QFile file(QStringLiteral("/proc/net/") + table);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString local = QStringLiteral(":%1 ").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QString& line : QString::fromLatin1(file.readAll()).split('\n'))
        if (line.section(' ', 1, 1, QString::SectionSkipEmpty).endsWith(local.trimmed()) &&
            (!listening || line.section(' ', 3, 3, QString::SectionSkipEmpty) == "0A"))
            return true;
    return false;
}

std::unique_ptr<platform::process::Process> startPeer(const QStringList& arguments)
{
    platform::process::LaunchOptions options;
    options.program = ffmpeg::findTool(QString()).toStdString();
    for (const QString& argument : arguments)
        options.arguments.push_back(argument.toStdString());
    options.output = platform::process::Stream::Null;
    options.error = platform::process::Stream::Null;
    return platform::process::spawn(options);
}

// Runs a job for `seconds` of the real clock, then stops it and waits for the tool's end.
bool runFor(LaunchBench& bench, Kind kind, int seconds)
{
    // The real tool gets the usual time to finish after its input ends.
    bench.media->setLimits(MediaOutputController::Limits{});
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < seconds * 1000) {
        QTest::qWait(20);
        if (!bench.media->job(kind).process.running() || bench.media->job(kind).stopping)
            return false;
    }
    if (kind == Kind::Recording)
        bench.media->stopRecording();
    else
        bench.media->stopStreaming();
    return QTest::qWaitFor([&] { return !bench.media->job(kind).process.running(); }, 60000);
}

} // namespace

class MediaOutputRealToolTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useWorkbenchApplicationNames();
        QVERIFY2(!ffmpeg::findTool(QString()).isEmpty(), "Debian's ffmpeg is installed (scripts/packages.txt)");
    }
    void init() { removeConfigFolder(); }

    // A phone at a quarter of its 1170×2532 (odd sides) for four seconds at 30 fps: every frame
    // written is in the file. Larger sizes are the benchmark's: on a busy machine the encoder
    // falls behind and the controller rightly ends the output for its backlog.
    void aPhoneSizedRecording()
    {
        LaunchBench bench;
        bench.media->setClock(&platform::systemClock());
        bench.frames.setFrame("001", phonePicture(293, 633));
        bench.media->startRecording();
        QVERIFY2(bench.media->recording(), qPrintable(bench.media->status()));
        const QString path = bench.media->job(Kind::Recording).outputPath;
        const bool ran = runFor(bench, Kind::Recording, 4);
        QVERIFY2(ran, qPrintable(QStringLiteral("%1: %2 frames, %3 bytes waiting")
                                     .arg(bench.media->status())
                                     .arg(bench.media->job(Kind::Recording).framesWritten)
                                     .arg(bench.media->job(Kind::Recording).process.pendingInput())));
        QCOMPARE(bench.media->status(), QStringLiteral("录制已结束，可保存录制文件"));
        const qint64 written = bench.media->job(Kind::Recording).framesWritten;
        QVERIFY2(written >= 4 * 30 && written <= 4 * 30 + 30, qPrintable(QString::number(written)));
        const QJsonObject stream = probeStream(path);
        QCOMPARE(stream.value("codec_name").toString(), QStringLiteral("h264"));
        // Each side rounded down to even.
        QCOMPARE(stream.value("width").toInt(), 292);
        QCOMPARE(stream.value("height").toInt(), 632);
        QCOMPARE(stream.value("nb_read_frames").toString(), QString::number(written));
        QCOMPARE(bench.media->pendingRecordings().size(), 1);
    }

    void aStreamIntoAListeningPeer_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::newRow("rtmp") << "rtmp";
        QTest::newRow("srt") << "srt";
    }

    void aStreamIntoAListeningPeer()
    {
        QFETCH(QString, protocol);
        const bool rtmp = protocol == "rtmp";
        const int port = freePort(rtmp ? SOCK_STREAM : SOCK_DGRAM);
        QVERIFY(port > 0);
        TempDir folder;
        const QString received = QString::fromStdString((folder / (rtmp ? "received.flv" : "received.ts")).string());
        const QString listen = rtmp ? QStringLiteral("rtmp://127.0.0.1:%1/live/k").arg(port)
                                    : QStringLiteral("srt://127.0.0.1:%1?mode=listener").arg(port);
        auto peer = rtmp ? startPeer({"-hide_banner", "-y", "-listen", "1", "-i", listen, "-c", "copy", received})
                         : startPeer({"-hide_banner", "-y", "-i", listen, "-c", "copy", "-f", "mpegts", received});
        QVERIFY(peer);
        QVERIFY2(QTest::qWaitFor([&] { return bound(rtmp ? "tcp" : "udp", port, rtmp); }, 20000), "the peer listens on its port");

        LaunchBench bench;
        bench.media->setClock(&platform::systemClock());
        bench.media->setProtocol(protocol);
        bench.media->setStreamUrl(rtmp ? QStringLiteral("rtmp://127.0.0.1:%1/live/k").arg(port)
                                       : QStringLiteral("srt://127.0.0.1:%1?mode=caller").arg(port));
        bench.frames.setFrame("001", phonePicture(320, 640));
        bench.media->startStreaming();
        QVERIFY2(bench.media->streaming(), qPrintable(bench.media->status()));
        QVERIFY2(runFor(bench, Kind::Streaming, 3), qPrintable(bench.media->status()));
        QCOMPARE(bench.media->status(), QStringLiteral("推流已停止"));
        // The peer finishes its file when the stream ends.
        const platform::process::WaitResult peerEnd = peer->wait(std::chrono::seconds(20));
        const Ending ended = endChild(peer.get());
        QVERIFY2(peerEnd.outcome == platform::process::WaitResult::Outcome::Exited, describe(ended).c_str());
        const QJsonObject stream = probeStream(received);
        QCOMPARE(stream.value("codec_name").toString(), QStringLiteral("h264"));
        QCOMPARE(stream.value("width").toInt(), 320);
        QCOMPARE(stream.value("height").toInt(), 640);
        QVERIFY2(stream.value("nb_read_frames").toString().toInt() >= 60, qPrintable(stream.value("nb_read_frames").toString()));
    }

    // This ffmpeg has no WHIP muxer: the run fails at once, with ffmpeg's own words.
    void aWhipStreamFailsWithTheToolsText()
    {
        LaunchBench bench;
        bench.media->setClock(&platform::systemClock());
        bench.media->setProtocol("whip");
        bench.media->setStreamUrl("https://127.0.0.1:9/whip");
        bench.frames.setFrame("001", phonePicture(64, 64));
        bench.media->startStreaming();
        QVERIFY(QTest::qWaitFor([&] { return !bench.media->streaming(); }, 20000));
        QVERIFY2(bench.media->status().startsWith(QStringLiteral("输出失败：")), qPrintable(bench.media->status()));
        QVERIFY2(bench.media->status().contains("whip"), qPrintable(bench.media->status()));
    }

    // A microphone that is the default source of a private sound server: a remap of the monitor
    // of a sink that plays 440 Hz. The recording's AAC track holds the tone; with only the
    // monitor as the default, the launch refuses.
    void theSystemMicrophoneIsMixedIn()
    {
        PulseAudioServer pulse;
        QVERIFY2(pulse.start(), pulse.log().c_str());
        const QString monitor = QStringLiteral("%1.monitor").arg(PulseAudioServer::SinkName);
        QCOMPARE(runProgram("pactl", {"set-default-source", monitor}), 0);
        std::optional<platform::audio::InputSource> source = platform::audio::defaultInput(std::chrono::seconds(5));
        QVERIFY(source);
        QCOMPARE(QString::fromStdString(source->name), monitor);
        QVERIFY(source->monitor);

        writeConfigFile("{\"version\":1,\"audio\":{\"microphoneSource\":\"system\",\"mixMicrophone\":true}}");
        LaunchBench bench;
        LocalConfigStore audioStore;
        AudioSettingsController audio(&audioStore, nullptr);
        bench.media->bind(&bench.devices, &bench.frames, &bench.projection, &audio);
        bench.media->setClock(&platform::systemClock());
        bench.frames.setFrame("001", phonePicture(320, 640));
        bench.media->startRecording();
        QVERIFY(!bench.media->recording());
        QCOMPARE(bench.media->status(), QStringLiteral("未找到系统默认麦克风，请在音频设置中关闭麦克风混音"));

        QCOMPARE(runProgram("pactl", {"load-module", "module-remap-source", "source_name=tavrin_microphone", "master=" + monitor}), 0);
        QCOMPARE(runProgram("pactl", {"set-default-source", "tavrin_microphone"}), 0);
        source = platform::audio::defaultInput(std::chrono::seconds(5));
        QVERIFY(source);
        QCOMPARE(QString::fromStdString(source->name), QStringLiteral("tavrin_microphone"));
        QVERIFY(!source->monitor);

        TempDir folder;
        const QString tone = QString::fromStdString((folder / "tone.wav").string());
        QCOMPARE(runProgram("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth", "30", "sine", "440", "vol", "0.5"}), 0);
        platform::process::LaunchOptions play;
        play.program = "/usr/bin/paplay";
        play.arguments = {"--device=" + std::string(PulseAudioServer::SinkName), tone.toStdString()};
        auto player = platform::process::spawn(play);
        QVERIFY(player);
        QTest::qWait(500);

        bench.media->startRecording();
        QVERIFY2(bench.media->recording(), qPrintable(bench.media->status()));
        const QString path = bench.media->job(Kind::Recording).outputPath;
        const bool finished = runFor(bench, Kind::Recording, 4);
        endChild(player.get());
        QVERIFY2(finished, qPrintable(bench.media->status()));
        QCOMPARE(bench.media->status(), QStringLiteral("录制已结束，可保存录制文件"));
        const QJsonObject sound = probeStream(path, "a:0");
        QCOMPARE(sound.value("codec_name").toString(), QStringLiteral("aac"));

        // The tone, decoded by ffmpeg and measured by sox: the track is not silent.
        const QString decoded = QString::fromStdString((folder / "decoded.raw").string());
        QCOMPARE(runProgram("ffmpeg", {"-v", "quiet", "-y", "-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "2", "-ar", "48000", decoded}), 0);
        const double rms = soxStatistic(decoded.toStdString(), 48000, 48000 * 2, "RMS     amplitude");
        QVERIFY2(rms > 0.1, qPrintable(QString::number(rms)));
    }
};

QTEST_MAIN(MediaOutputRealToolTest)
#include "MediaOutputRealToolTest.moc"
