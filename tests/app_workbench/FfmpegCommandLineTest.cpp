// The tool's command line as a launch builds it, row by row with every condition, and the stream
// address check.
#include "workbench/FfmpegCommandLine.h"

#include <QTest>

using ffmpeg::OutputRequest;

namespace {

OutputRequest recording(const QString& encoder = QStringLiteral("auto"))
{
    OutputRequest request;
    request.frameSize = QSize(1170, 2532);
    request.fps = 60;
    request.size = QStringLiteral("source");
    request.bitrate = 8000;
    request.encoder = encoder;
    request.protocol = QStringLiteral("rtmp");
    request.outputPath = QStringLiteral("/staged/iPhone_20260315_142501_3f9a1c2e.mp4");
    return request;
}

OutputRequest stream(const QString& protocol, const QString& url)
{
    OutputRequest request = recording();
    request.streaming = true;
    request.protocol = protocol;
    request.streamUrl = url;
    request.outputPath.clear();
    return request;
}

QString joined(const QStringList& list)
{
    return list.join(QLatin1Char('|'));
}

const QString head = QStringLiteral("-hide_banner|-loglevel|warning|-y|-f|rawvideo|-pixel_format|bgra|-video_size|1170x2532|-framerate|60|-i|pipe:0");
const QString sourceFilter = QStringLiteral("-map|0:v:0|-vf|scale=trunc(iw/2)*2:trunc(ih/2)*2");
const QString software = QStringLiteral("-c:v|libx264|-b:v|8000k|-pix_fmt|yuv420p|-preset|veryfast|-tune|zerolatency");
const QString mp4 = QStringLiteral("-movflags|+frag_keyframe+empty_moov+default_base_moof|-f|mp4|/staged/iPhone_20260315_142501_3f9a1c2e.mp4");

} // namespace

Q_DECLARE_METATYPE(OutputRequest)

class FfmpegCommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void everyRowAndCondition_data()
    {
        QTest::addColumn<OutputRequest>("request");
        QTest::addColumn<QString>("expected");
        QTest::newRow("recording, auto") << recording() << QStringList{head, sourceFilter, software, "-an", mp4}.join('|');
        QTest::newRow("recording, software") << recording("software") << QStringList{head, sourceFilter, software, "-an", mp4}.join('|');
        QTest::newRow("recording, hardware without a render node")
            << recording("hardware")
            << QStringList{head, sourceFilter, "-c:v|libx264|-b:v|8000k|-pix_fmt|yuv420p|-preset|ultrafast|-tune|zerolatency", "-an", mp4}.join('|');
        OutputRequest vaapi = recording("hardware");
        vaapi.renderNode = "/dev/dri/renderD128";
        QTest::newRow("recording, hardware with a render node")
            << vaapi
            << QStringList{head, "-vaapi_device|/dev/dri/renderD128|-map|0:v:0|-vf|scale=trunc(iw/2)*2:trunc(ih/2)*2,format=nv12,hwupload",
                           "-c:v|h264_vaapi|-b:v|8000k", "-an", mp4}.join('|');
        OutputRequest small = recording();
        small.size = "720";
        small.bitrate = 2500;
        small.fps = 24;
        small.frameSize = QSize(2532, 1170);
        QTest::newRow("recording, 720, landscape")
            << small
            << QStringList{"-hide_banner|-loglevel|warning|-y|-f|rawvideo|-pixel_format|bgra|-video_size|2532x1170|-framerate|24|-i|pipe:0",
                           "-map|0:v:0|-vf|scale=1280:1280:force_original_aspect_ratio=decrease:force_divisible_by=2",
                           "-c:v|libx264|-b:v|2500k|-pix_fmt|yuv420p|-preset|veryfast|-tune|zerolatency", "-an", mp4}.join('|');
        OutputRequest large = recording();
        large.size = "1080";
        QTest::newRow("recording, 1080")
            << large
            << QStringList{head, "-map|0:v:0|-vf|scale=1920:1920:force_original_aspect_ratio=decrease:force_divisible_by=2", software, "-an", mp4}
                   .join('|');
        OutputRequest microphone = recording();
        microphone.microphone = "remapped.mic";
        QTest::newRow("recording with the microphone")
            << microphone
            << QStringList{head, "-thread_queue_size|512|-f|pulse|-i|remapped.mic", sourceFilter, software,
                           "-map|1:a:0|-c:a|aac|-b:a|128k|-shortest", mp4}.join('|');
        QTest::newRow("rtmp") << stream("rtmp", "rtmp://live.example/app/key?x=1&y=2")
                              << QStringList{head, sourceFilter, software, "-an", "-f|flv|rtmp://live.example/app/key?x=1&y=2"}.join('|');
        QTest::newRow("srt") << stream("srt", "srt://127.0.0.1:9000?mode=caller")
                             << QStringList{head, sourceFilter, software, "-an", "-f|mpegts|srt://127.0.0.1:9000?mode=caller"}.join('|');
        QTest::newRow("whip") << stream("whip", "https://whip.example/endpoint")
                              << QStringList{head, sourceFilter, software, "-an", "-bf|0|-profile:v|baseline", "-f|whip|https://whip.example/endpoint"}
                                     .join('|');
        OutputRequest whipMicrophone = stream("whip", "https://whip.example/endpoint");
        whipMicrophone.microphone = "mic";
        QTest::newRow("whip with the microphone")
            << whipMicrophone
            << QStringList{head, "-thread_queue_size|512|-f|pulse|-i|mic", sourceFilter, software, "-map|1:a:0|-c:a|libopus|-b:a|128k|-shortest",
                           "-bf|0|-profile:v|baseline", "-f|whip|https://whip.example/endpoint"}.join('|');
        OutputRequest rtmpMicrophone = stream("rtmp", "rtmps://live.example/app");
        rtmpMicrophone.microphone = "mic";
        QTest::newRow("rtmp with the microphone")
            << rtmpMicrophone
            << QStringList{head, "-thread_queue_size|512|-f|pulse|-i|mic", sourceFilter, software, "-map|1:a:0|-c:a|aac|-b:a|128k|-shortest",
                           "-f|flv|rtmps://live.example/app"}.join('|');
    }

    void everyRowAndCondition()
    {
        QFETCH(OutputRequest, request);
        QFETCH(QString, expected);
        QCOMPARE(joined(ffmpeg::arguments(request)), expected);
    }

    void anAddressWithSpacesOrQuotesStaysOneArgument()
    {
        const QString url = QStringLiteral("rtmp://host/app/a b\";rm -rf ~");
        const QStringList list = ffmpeg::arguments(stream("rtmp", url));
        QCOMPARE(list.last(), url);
    }

    void theStreamAddressCheck_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("rtmp") << "rtmp" << "rtmp://live.example/app/key" << true;
        QTest::newRow("rtmps") << "rtmp" << "rtmps://live.example/app/key" << true;
        QTest::newRow("upper-case scheme") << "rtmp" << "RTMP://live.example/app" << true;
        QTest::newRow("srt for rtmp") << "rtmp" << "srt://live.example:9000" << false;
        QTest::newRow("rtmp without a host") << "rtmp" << "rtmp:///app/key" << false;
        QTest::newRow("no scheme") << "rtmp" << "live.example/app" << false;
        QTest::newRow("empty") << "rtmp" << "" << false;
        QTest::newRow("srt") << "srt" << "srt://127.0.0.1:9000?mode=caller" << true;
        QTest::newRow("rtmp for srt") << "srt" << "rtmp://127.0.0.1/live" << false;
        QTest::newRow("whip https") << "whip" << "https://whip.example/endpoint" << true;
        QTest::newRow("whip http") << "whip" << "http://whip.example/endpoint" << true;
        QTest::newRow("whip rtmp") << "whip" << "rtmp://whip.example/endpoint" << false;
        QTest::newRow("unknown protocol") << "rist" << "rist://host:1" << false;
    }

    void theStreamAddressCheck()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(ffmpeg::acceptsStreamUrl(protocol, url), accepted);
    }
};

QTEST_GUILESS_MAIN(FfmpegCommandLineTest)
#include "FfmpegCommandLineTest.moc"
