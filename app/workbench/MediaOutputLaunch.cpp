// A job's launch: the checks in their order, the staged file of a recording, the microphone, and
// the tool's command line; then the run is handed to startJob.
#include "workbench/MediaOutputController.h"

#include "devices/DeviceModel.h"
#include "devices/UsbProjectionActivity.h"
#include "usb/UsbFrameProvider.h"
#include "workbench/AudioSettingsController.h"
#include "workbench/FfmpegCommandLine.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

namespace {

// The first render node this user can open: the machine has an encoder VA-API can reach.
QString answeringRenderNode()
{
    for (int minor = 128; minor < 136; ++minor) {
        QFile node(QStringLiteral("/dev/dri/renderD%1").arg(minor));
        if (node.exists() && node.open(QIODevice::ReadWrite))
            return node.fileName();
    }
    return {};
}

} // namespace

QString MediaOutputController::stagingFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(QStringLiteral("recordings"));
}

void MediaOutputController::launch(JobKind kind)
{
    Job& job = jobOf(kind);
    const bool streaming = kind == JobKind::Streaming;
    if (job.process.running())
        return;
    if (devices_ == nullptr || frames_ == nullptr || projection_ == nullptr || ffmpeg().isEmpty()) {
        setStatus(QStringLiteral("未找到媒体运行组件 FFmpeg"));
        return;
    }
    const QString id = devices_->activeId();
    const QImage frame = id.isEmpty() ? QImage() : frames_->requestImage(id, nullptr, QSize(-1, -1));
    if (id.isEmpty() || !projection_->active(id) || frame.isNull()) {
        setStatus(QStringLiteral("请选择正在投屏的目标设备"));
        return;
    }
    if (streaming && !ffmpeg::acceptsStreamUrl(protocol_, streamUrl_)) {
        setStatus(QStringLiteral("请输入与 RTMP、SRT 或 WHIP 协议匹配的完整地址"));
        return;
    }
    job.deviceId = id;
    job.frameSize = frame.size();
    job.stopping = false;
    job.fps = fps_;
    job.errorTail.clear();

    ffmpeg::OutputRequest request;
    request.frameSize = job.frameSize;
    request.fps = job.fps;
    request.size = size_;
    request.bitrate = bitrate_;
    request.encoder = encoder_;
    request.streaming = streaming;
    request.protocol = protocol_;
    request.streamUrl = streamUrl_;
    if (audio_ != nullptr && audio_->mixMicrophone() && audio_->microphoneSource() == QLatin1String("system")) {
        // A monitor records what the machine plays, not the operator's voice: it is no microphone.
        const std::optional<platform::audio::InputSource> source = microphoneLookup_(limits_.microphoneLookup);
        if (!source || source->monitor || source->name.empty()) {
            setStatus(QStringLiteral("未找到系统默认麦克风，请在音频设置中关闭麦克风混音"));
            return;
        }
        request.microphone = QString::fromStdString(source->name);
    }
    if (!streaming) {
        const QString folder = stagingFolder();
        if (!QDir().mkpath(folder)) {
            setStatus(QStringLiteral("无法创建录制暂存目录"));
            return;
        }
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_->wallNow().time_since_epoch()).count());
        const QString name = QStringLiteral("iPhone_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss_")) +
                             QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".mp4");
        request.outputPath = QDir(folder).filePath(name);
    }
    if (encoder_ == QLatin1String("hardware"))
        request.renderNode = answeringRenderNode();

    JobStart start;
    start.deviceId = id;
    start.frameSize = job.frameSize;
    start.fps = job.fps;
    start.program = ffmpeg();
    start.arguments = ffmpeg::arguments(request);
    start.outputPath = request.outputPath;
    job.lastPicture = QImage();
    job.lastRaw.clear();
    startJob(kind, start);
}
