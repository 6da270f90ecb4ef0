#include "workbench/MediaOutputController.h"

#include "shell/LocalConfigStore.h"
#include "shell/LogController.h"
#include "workbench/FfmpegTool.h"
#include "workbench/MediaOutputSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <system_error>

using namespace media_output;

namespace {

const QString category = QStringLiteral("录制输出");

} // namespace

MediaOutputController::MediaOutputController(LocalConfigStore* store, LogController* log, QObject* parent)
    : QObject(parent), store_(store), log_(log)
{
    size_ = storedText(store_->value(sizeKey, defaultSize));
    fps_ = storedWholeNumber(store_->value(fpsKey, defaultFps));
    bitrate_ = storedWholeNumber(store_->value(bitrateKey, defaultBitrate));
    encoder_ = storedText(store_->value(encoderKey, defaultEncoder));
    protocol_ = storedText(store_->value(protocolKey, defaultProtocol));
    streamUrl_ = storedText(store_->value(streamUrlKey, QString()));
    loadPending();
    connectHandlers(recording_, JobKind::Recording);
    connectHandlers(streaming_, JobKind::Streaming);
    // A phone-sized frame takes milliseconds to go into a pipe: the GUI thread only queues it.
    recording_.process.setInputWriterThread(true);
    streaming_.process.setInputWriterThread(true);
    // Replaced in memory only: the file keeps the stored value until the setting is next written.
    if (!isSize(size_))
        size_ = defaultSize;
    if (!isFps(fps_))
        fps_ = defaultFps;
    if (!isBitrate(bitrate_))
        bitrate_ = defaultBitrate;
    if (!isEncoder(encoder_))
        encoder_ = defaultEncoder;
    if (!isProtocol(protocol_))
        protocol_ = defaultProtocol;
    serviceAvailable_ = !ffmpeg().isEmpty();
    microphoneLookup_ = [](std::chrono::milliseconds timeout) { return platform::audio::defaultInput(timeout); };
    pumpTimer_.setTimerType(Qt::PreciseTimer);
    pumpTimer_.setInterval(10);
    connect(&pumpTimer_, &QTimer::timeout, this, [this] {
        pump(JobKind::Recording);
        pump(JobKind::Streaming);
    });
    pumpTimer_.start();
}

MediaOutputController::~MediaOutputController()
{
    pumpTimer_.stop();
    for (Job* job : {&recording_, &streaming_}) {
        stop(*job);
        // No event loop runs from here on to feed the queued frames: the tool gets the end of
        // its input now, so it can finish its file within the grace.
        job->process.closeInput();
        if (job->process.running() && !job->process.waitForFinished(static_cast<int>(limits_.destructionGrace.count()))) {
            job->process.kill();
            job->process.waitForFinished(1000);
        }
    }
}

void MediaOutputController::bind(DeviceModel* devices, UsbFrameProvider* frames, UsbProjectionActivity* projection,
                                 AudioSettingsController* audio)
{
    devices_ = devices;
    frames_ = frames;
    projection_ = projection;
    audio_ = audio;
}

QString MediaOutputController::ffmpeg() const
{
    return ffmpeg::findTool(programFolder_.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder_);
}

void MediaOutputController::setSize(const QString& value)
{
    if (value == size_ || !isSize(value))
        return;
    size_ = value;
    saveValue(sizeKey, value);
    emit changed();
}

void MediaOutputController::setFps(int value)
{
    if (value == fps_ || !isFps(value))
        return;
    fps_ = value;
    saveValue(fpsKey, value);
    emit changed();
}

void MediaOutputController::setBitrate(int value)
{
    if (value == bitrate_ || !isBitrate(value))
        return;
    bitrate_ = value;
    saveValue(bitrateKey, value);
    emit changed();
}

void MediaOutputController::setEncoder(const QString& value)
{
    if (value == encoder_ || !isEncoder(value))
        return;
    encoder_ = value;
    saveValue(encoderKey, value);
    emit changed();
}

void MediaOutputController::setProtocol(const QString& value)
{
    if (value == protocol_ || !isProtocol(value))
        return;
    protocol_ = value;
    saveValue(protocolKey, value);
    emit changed();
}

void MediaOutputController::setStreamUrl(const QString& value)
{
    if (value == streamUrl_)
        return;
    streamUrl_ = value;
    saveValue(streamUrlKey, value);
    emit changed();
}

void MediaOutputController::saveValue(const QString& key, const QJsonValue& value)
{
    store_->setValue(key, value);
}

void MediaOutputController::setStatus(const QString& text)
{
    if (text == status_)
        return;
    status_ = text;
    if (log_ != nullptr)
        log_->record(category, text);
    emit changed();
}

bool MediaOutputController::saveConfiguration()
{
    if (!isBitrate(bitrate_)) {
        setStatus(QStringLiteral("码率需设置在 500–50000 Kbps"));
        return false;
    }
    setStatus(QStringLiteral("输出参数已保存，下次启动输出时生效"));
    if (log_ != nullptr)
        log_->record(category, QStringLiteral("输出参数已保存"));
    return true;
}

void MediaOutputController::startVirtualCamera()
{
    setStatus(QStringLiteral("当前未安装虚拟摄像头输出组件；可先使用 MP4 录制或 RTMP/SRT 推流"));
}

void MediaOutputController::startRecording()
{
    launch(JobKind::Recording);
}

void MediaOutputController::startStreaming()
{
    launch(JobKind::Streaming);
}

void MediaOutputController::stopRecording()
{
    stop(recording_);
}

void MediaOutputController::stopStreaming()
{
    stop(streaming_);
}

void MediaOutputController::connectHandlers(Job& job, JobKind kind)
{
    connect(&job.process, &ChildProcess::errorReceived, this, [this, &job](const QByteArray& chunk) { onErrorOutput(job, chunk); });
    connect(&job.process, &ChildProcess::finished, this,
            [this, &job, kind](int exitCode, ChildProcess::ExitStatus exitStatus) { onFinished(job, kind, exitCode, exitStatus); });
}

bool MediaOutputController::startJob(JobKind kind, const JobStart& start)
{
    Job& job = jobOf(kind);
    if (job.process.running())
        return false;
    job.deviceId = start.deviceId;
    job.frameSize = start.frameSize;
    job.stopping = false;
    job.fps = start.fps;
    job.errorTail.clear();
    job.outputPath = kind == JobKind::Recording ? start.outputPath : QString();
    ++job.run;
    int error = 0;
    if (!job.process.start(ffmpeg::launchOptions(start.program, start.arguments), &error)) {
        onFailedToStart(job, kind, error);
        return false;
    }
    emit changed();
    onStarted(job, kind);
    return true;
}

bool MediaOutputController::feed(JobKind kind, const QByteArray& frame)
{
    Job& job = jobOf(kind);
    if (!job.process.running() || job.stopping || !job.process.enqueue(frame))
        return false;
    ++job.framesWritten;
    return true;
}

void MediaOutputController::onErrorOutput(Job& job, const QByteArray& chunk)
{
    constexpr qsizetype keep = 4000;
    job.errorTail.append(chunk);
    if (job.errorTail.size() > keep)
        job.errorTail.remove(0, job.errorTail.size() - keep);
}

void MediaOutputController::onStarted(Job& job, JobKind kind)
{
    job.startedAt = clock_->monotonicNow();
    job.framesWritten = 0;
    setStatus((kind == JobKind::Recording ? QStringLiteral("正在录制 · 来源 %1") : QStringLiteral("正在推流 · 来源 %1"))
                  .arg(job.deviceId));
    emit changed();
}

void MediaOutputController::onFailedToStart(Job& job, JobKind kind, int error)
{
    setStatus(QStringLiteral("无法启动 FFmpeg：%1").arg(QString::fromStdString(std::generic_category().message(error))));
    if (kind == JobKind::Recording) {
        if (!job.outputPath.isEmpty())
            QFile::remove(job.outputPath);
        job.outputPath.clear();
    }
    emit changed();
}

void MediaOutputController::onFinished(Job& job, JobKind kind, int exitCode, ChildProcess::ExitStatus exitStatus)
{
    const bool failed = !ffmpeg::succeeded(exitCode, exitStatus == ChildProcess::ExitStatus::Normal);
    if (kind == JobKind::Recording) {
        const QFileInfo staged(job.outputPath);
        if (!job.outputPath.isEmpty() && staged.isFile() && staged.size() > 0)
            addPending(job, failed);
        else if (!job.outputPath.isEmpty())
            QFile::remove(job.outputPath);
    }
    if (failed)
        setStatus(QStringLiteral("输出失败：%1").arg(ffmpeg::errorText(job.errorTail)));
    else
        setStatus(kind == JobKind::Recording ? QStringLiteral("录制已结束，可保存录制文件") : QStringLiteral("推流已停止"));
    job.stopping = false;
    emit changed();
}

void MediaOutputController::stop(Job& job)
{
    if (!job.process.running() || job.stopping)
        return;
    job.stopping = true;
    // The end of its input makes the tool finish its output (the MP4 file is closed) and exit.
    // Frames already queued go first: cutting the last one short would lose it.
    job.process.closeInputWhenWritten();
    setStatus(QStringLiteral("正在结束输出并封装文件…"));
    // One guard per run: it reaches this run's tool only, through the run's own exit handle.
    const quint64 run = job.run;
    QTimer::singleShot(limits_.stopGuard, &job.process, [&job, run] {
        if (job.run == run && job.process.running())
            job.process.terminate();
    });
    emit changed();
}
