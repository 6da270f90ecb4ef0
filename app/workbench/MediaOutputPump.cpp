// The frame pump: every 10 ms each running job gets the frames that are due on its clock, the
// newest picture of its phone repeated as often as needed, so the tool always receives the
// announced rate whatever the phone delivers. A tool that falls behind ends its job rather than
// letting the backlog grow.
#include "workbench/MediaOutputController.h"

#include "devices/UsbProjectionActivity.h"
#include "usb/UsbFrameProvider.h"

#include <QPainter>

#include <cstring>

qint64 MediaOutputController::elapsedMs(const Job& job) const
{
    if (!job.startedAt)
        return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->monotonicNow() - *job.startedAt).count();
}

QByteArray MediaOutputController::rawFrame(const QImage& frame, QSize frameSize)
{
    QImage picture = frame;
    if (picture.size() != frameSize) {
        // Letterboxed: the picture fits inside the job's size, centred between black bars.
        QImage canvas(frameSize, QImage::Format_ARGB32);
        canvas.fill(Qt::black);
        const QImage scaled = frame.scaled(frameSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&canvas);
        painter.drawImage((canvas.width() - scaled.width()) / 2, (canvas.height() - scaled.height()) / 2, scaled);
        painter.end();
        picture = canvas;
    }
    if (picture.format() != QImage::Format_ARGB32)
        picture = picture.convertToFormat(QImage::Format_ARGB32);
    // The tool reads rows of exactly width × 4 bytes; an image's rows may be padded.
    const qsizetype row = qsizetype(frameSize.width()) * 4;
    QByteArray raw(row * frameSize.height(), Qt::Uninitialized);
    if (picture.bytesPerLine() == row) {
        std::memcpy(raw.data(), picture.constBits(), static_cast<size_t>(raw.size()));
    } else {
        for (int y = 0; y < frameSize.height(); ++y)
            std::memcpy(raw.data() + row * y, picture.constScanLine(y), static_cast<size_t>(row));
    }
    return raw;
}

void MediaOutputController::pump(JobKind kind)
{
    Job& job = jobOf(kind);
    if (!job.process.running() || job.stopping || frames_ == nullptr || !job.startedAt)
        return;
    if (projection_ == nullptr || !projection_->active(job.deviceId)) {
        stop(job);
        return;
    }
    // 64 bits throughout: a large phone at 60 fps overflows 32 bits in the backlog limit.
    const qint64 fps = job.fps;
    const qint64 target = fps * elapsedMs(job) / 1000 + 1;
    if (job.framesWritten >= target)
        return;
    const qint64 backlogLimit = qint64(job.frameSize.width()) * job.frameSize.height() * fps * 8;
    if (target - job.framesWritten > 3 * fps || qint64(job.process.pendingInput()) > backlogLimit) {
        stop(job);
        setStatus(QStringLiteral("编码速度不足，已结束输出；请降低输出帧率或尺寸"));
        return;
    }
    const QImage frame = frames_->requestImage(job.deviceId, nullptr, QSize(-1, -1));
    if (frame.isNull()) {
        stop(job);
        return;
    }
    if (job.lastRaw.isEmpty() || job.lastPicture.cacheKey() != frame.cacheKey()) {
        job.lastRaw = rawFrame(frame, job.frameSize);
        job.lastPicture = frame;
    }
    for (int writes = 0; writes < 3 && job.framesWritten < target; ++writes) {
        if (!feed(kind, job.lastRaw)) {
            stop(job);
            return;
        }
    }
}
