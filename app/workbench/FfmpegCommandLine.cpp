#include "workbench/FfmpegCommandLine.h"

#include <QUrl>

namespace ffmpeg {

bool acceptsStreamUrl(const QString& protocol, const QString& url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme();
    if (protocol == QLatin1String("rtmp"))
        return scheme == QLatin1String("rtmp") || scheme == QLatin1String("rtmps");
    if (protocol == QLatin1String("srt"))
        return scheme == QLatin1String("srt");
    if (protocol == QLatin1String("whip"))
        return scheme == QLatin1String("https") || scheme == QLatin1String("http");
    return false;
}

QString videoFilter(const QString& size)
{
    const QString fit = QStringLiteral("scale=%1:%1:force_original_aspect_ratio=decrease:force_divisible_by=2");
    if (size == QLatin1String("720"))
        return fit.arg(1280);
    if (size == QLatin1String("1080"))
        return fit.arg(1920);
    return QStringLiteral("scale=trunc(iw/2)*2:trunc(ih/2)*2");
}

QStringList arguments(const OutputRequest& request)
{
    const bool hardware = request.encoder == QLatin1String("hardware");
    // The machine's encoder is VA-API where a render node answers; without one the fastest
    // real-time preset of libx264 stands in, since the usual preset cannot hold 60 phone-sized
    // frames a second in software.
    const bool vaapi = hardware && !request.renderNode.isEmpty();
    const bool microphone = !request.microphone.isEmpty();
    const bool whip = request.streaming && request.protocol == QLatin1String("whip");

    QStringList list{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("warning"), QStringLiteral("-y"),
                     QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pixel_format"), QStringLiteral("bgra"),
                     QStringLiteral("-video_size"), QStringLiteral("%1x%2").arg(request.frameSize.width()).arg(request.frameSize.height()),
                     QStringLiteral("-framerate"), QString::number(request.fps),
                     QStringLiteral("-i"), QStringLiteral("pipe:0")};
    if (microphone)
        list << QStringLiteral("-thread_queue_size") << QStringLiteral("512") << QStringLiteral("-f") << QStringLiteral("pulse")
             << QStringLiteral("-i") << request.microphone;
    if (vaapi)
        list << QStringLiteral("-vaapi_device") << request.renderNode;
    QString filter = videoFilter(request.size);
    if (vaapi)
        filter += QStringLiteral(",format=nv12,hwupload");
    list << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-vf") << filter;
    if (vaapi)
        list << QStringLiteral("-c:v") << QStringLiteral("h264_vaapi");
    else
        list << QStringLiteral("-c:v") << QStringLiteral("libx264");
    list << QStringLiteral("-b:v") << QStringLiteral("%1k").arg(request.bitrate);
    // The uploaded frames already are in the encoder's own format.
    if (!vaapi)
        list << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (!hardware)
        list << QStringLiteral("-preset") << QStringLiteral("veryfast") << QStringLiteral("-tune") << QStringLiteral("zerolatency");
    else if (!vaapi)
        list << QStringLiteral("-preset") << QStringLiteral("ultrafast") << QStringLiteral("-tune") << QStringLiteral("zerolatency");
    if (microphone)
        list << QStringLiteral("-map") << QStringLiteral("1:a:0") << QStringLiteral("-c:a")
             << (whip ? QStringLiteral("libopus") : QStringLiteral("aac")) << QStringLiteral("-b:a") << QStringLiteral("128k")
             << QStringLiteral("-shortest");
    else
        list << QStringLiteral("-an");
    if (!request.streaming) {
        list << QStringLiteral("-movflags") << QStringLiteral("+frag_keyframe+empty_moov+default_base_moof") << QStringLiteral("-f")
             << QStringLiteral("mp4") << request.outputPath;
        return list;
    }
    if (whip)
        list << QStringLiteral("-bf") << QStringLiteral("0") << QStringLiteral("-profile:v") << QStringLiteral("baseline");
    const QString container = request.protocol == QLatin1String("srt")    ? QStringLiteral("mpegts")
                              : request.protocol == QLatin1String("whip") ? QStringLiteral("whip")
                                                                          : QStringLiteral("flv");
    list << QStringLiteral("-f") << container << request.streamUrl;
    return list;
}

} // namespace ffmpeg
