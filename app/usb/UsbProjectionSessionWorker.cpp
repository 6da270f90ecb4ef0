// The body of one session's worker thread: creates the core session, polls its status and its
// newest frame, keeps its audio switched with the global mute, and at the end stops and destroys
// it. All of the controller's state changes happen in the hand-overs it posts to the GUI thread.
#include "usb/UsbProjectionController.h"

#include "devices/MirrorCoreBridge.h"
#include "usb/ProjectionDiagnostics.h"
#include "usb/UsbFrameProvider.h"

#include <TavrinCore.h>

#include <QElapsedTimer>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

using Failure = UsbProjectionController::Failure;

constexpr int ResultBufferTooSmall = -3;
constexpr std::uint32_t StateStopped = 6;
constexpr std::uint32_t StateFailed = 7;
constexpr std::int32_t HandshakeTimeoutCode = -2104;
constexpr std::int32_t FirstFrameTimeoutCode = -2105;
constexpr unsigned MaxFrameBytes = 64u * 1024u * 1024u;
constexpr qint64 StatusPollMs = 249;
constexpr qint64 StatusLogMs = 1000;
constexpr qint64 StreamingStatusLogMs = 5000;
constexpr qint64 WaitingPassMs = 50;
constexpr qint64 StreamingPassMs = 16;

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString messageOf(const MirrorAbi::CaptureStatus& status)
{
    qsizetype length = 0;
    while (length < qsizetype(std::size(status.message)) && status.message[length] != 0)
        ++length;
    return QString::fromUtf16(status.message, length);
}

MirrorAbi::CaptureOptions captureOptions(bool audio)
{
    MirrorAbi::CaptureOptions options{};
    options.size = sizeof options;
    options.version = 18;
    options.renderFpsLimit = 60;
    options.playAudio = audio ? 1 : 0;
    options.volume = 1.0f;
    return options;
}

Failure failureForCode(std::int32_t errorCode)
{
    if (errorCode == HandshakeTimeoutCode)
        return Failure::HandshakeTimeout;
    if (errorCode == FirstFrameTimeoutCode)
        return Failure::FirstFrameTimeout;
    return Failure::NativeFailure;
}

// The fields every status and failure line shares after the state.
QString failureFields(const MirrorAbi::CaptureStatus& status)
{
    return QStringLiteral(" failure_kind=") + QString::number(status.failureKind) + QLatin1Char('(') +
           projection::failureKindName(status.failureKind) + QStringLiteral(") failure_stage=") +
           QString::number(status.failureStage) + QLatin1Char('(') + projection::failureStageName(status.failureStage) +
           QStringLiteral(") error_code=") + QString::number(status.errorCode) + QStringLiteral(" frames=") +
           QString::number(status.frames);
}

struct CopiedFrame {
    QImage image;
    qint64 timestamp = 0;
};

// The newest frame as BGRA in a fresh buffer that the image adopts. A frame whose record does
// not fit the buffer is skipped: the checks run in 64 bits against the bytes allocated, so no
// stride or size the core reports can make the image reach past them.
std::optional<CopiedFrame> copyLatestFrame(const MirrorCoreBridge& core, quint64 handle)
{
    MirrorAbi::VideoFrameInfo info{};
    info.size = sizeof info;
    unsigned needed = 0;
    if (core.copyFrame(handle, &info, nullptr, &needed, 0, 0) != ResultBufferTooSmall || needed == 0 ||
        needed > MaxFrameBytes)
        return std::nullopt;
    auto* buffer = static_cast<uchar*>(std::calloc(needed, 1));
    if (!buffer)
        return std::nullopt;
    info = {};
    info.size = sizeof info;
    unsigned size = needed;
    const int result = core.copyFrame(handle, &info, buffer, &size, 0, 0);
    const quint64 width = info.width;
    const quint64 height = info.height;
    const quint64 stride = info.stride;
    if (result != 0 || info.pixelFormat != IM_PIXEL_FORMAT_BGRA || width == 0 || height == 0 || stride < 4 * width ||
        height * stride > needed || height * stride > size) {
        std::free(buffer);
        return std::nullopt;
    }
    // Little-endian BGRA bytes are QImage's ARGB32 words; the image frees the buffer with its
    // last copy.
    QImage image(buffer, int(width), int(height), qsizetype(stride), QImage::Format_ARGB32,
                 [](void* pixels) { std::free(pixels); }, buffer);
    return CopiedFrame{std::move(image), info.timestamp};
}

} // namespace

void UsbProjectionController::runSession(std::shared_ptr<Session> session)
{
    QElapsedTimer age;
    age.start();
    const auto log = [&](const QString& event) {
        core->logMessage(QStringLiteral("projection_diag id=") + session->deviceId + QStringLiteral(" age_ms=") +
                         QString::number(age.elapsed()) + QLatin1Char(' ') + event);
    };

    log(QStringLiteral("event=create_begin device_fp=") + projection::sessionFingerprint(session->udid) +
        QStringLiteral(" stop_requested=") + flag(session->stopRequested.load()));
    if (session->stopRequested.load()) {
        log(QStringLiteral("event=create_cancelled reason=stop_before_native_start"));
        postEnd(session, QStringLiteral("投屏已取消。"), false, Failure::None);
        return;
    }

    bool audioMuted = muted.load();
    const MirrorAbi::CaptureOptions options = captureOptions(!audioMuted);
    quint64 handle = 0;
    const int created = core->createSession(session->udid, &options, &handle, session->wireless);
    log(QStringLiteral("event=create_end result=") + QString::number(created) + QStringLiteral(" handle=") +
        QString::number(handle) + QStringLiteral(" stop_requested=") + flag(session->stopRequested.load()));
    if (created != 0 || handle == 0) {
        postEnd(session, QStringLiteral("启动投屏失败（%1）：%2").arg(QString::number(created), core->lastError()), true,
                Failure::CreateFailed);
        return;
    }
    postStatus(session, QStringLiteral("等待手机画面…"));

    QString failureText;
    Failure failureKind = Failure::NativeFailure;
    bool firstFrameMark = false;
    qint64 lastCopiedTimestamp = 0;
    struct StatusTuple {
        qint64 state = -1;
        std::uint32_t kind = 0;
        std::uint32_t stage = 0;
        std::int32_t errorCode = 0;
        bool operator==(const StatusTuple&) const = default;
    } lastLogged;
    qint64 lastStatusLogMs = 0;
    QElapsedTimer sincePoll;
    sincePoll.start();

    while (!session->stopRequested.load()) {
        QElapsedTimer pass;
        pass.start();

        const bool wantMuted = muted.load();
        if (wantMuted != audioMuted && core->setSessionAudio(handle, !wantMuted) == 0)
            audioMuted = wantMuted;

        if (sincePoll.elapsed() > StatusPollMs) {
            sincePoll.restart();
            MirrorAbi::CaptureStatus status{};
            status.size = sizeof status;
            const int read = core->sessionStatus(handle, &status);
            const StatusTuple tuple{qint64(std::int32_t(status.state)), status.failureKind, status.failureStage,
                                    status.errorCode};
            const qint64 now = age.elapsed();
            const QString folded = projection::foldedMessage(messageOf(status));
            if (now - lastStatusLogMs >= (firstFrameMark ? StreamingStatusLogMs : StatusLogMs) ||
                status.failureKind != 0 || status.errorCode != 0 || !(tuple == lastLogged)) {
                log(QStringLiteral("event=status handle=") + QString::number(handle) + QStringLiteral(" result=") +
                    QString::number(read) + QStringLiteral(" state=") + QString::number(tuple.state) +
                    failureFields(status) + QStringLiteral(" fps=") + QString::number(status.fps) +
                    QStringLiteral(" width=") + QString::number(status.width) + QStringLiteral(" height=") +
                    QString::number(status.height) + QStringLiteral(" latency_ms=") +
                    QString::number(status.latencyMs) + QStringLiteral(" audio_packets=") +
                    QString::number(status.audioPackets) + QStringLiteral(" message=") + folded +
                    QStringLiteral(" stop_requested=") + flag(session->stopRequested.load()));
                lastStatusLogMs = now;
                lastLogged = tuple;
            }
            if (read != 0) {
                log(QStringLiteral("event=status_read_error result=") + QString::number(read) +
                    QStringLiteral(" last_error=") + core->lastError());
                failureText = QStringLiteral("读取投屏状态失败（%1）。").arg(read);
                failureKind = Failure::NativeFailure;
                break;
            }
            if (status.state == StateStopped || status.state == StateFailed) {
                failureKind = failureForCode(status.errorCode);
                log(QStringLiteral("event=failure handle=") + QString::number(handle) + QStringLiteral(" state=") +
                    QString::number(tuple.state) + failureFields(status) + QStringLiteral(" message=") + folded +
                    QStringLiteral(" last_error=") + core->lastError());
                failureText = projection::failureText(folded);
                break;
            }
            if (!firstFrameMark) {
                const QString message = messageOf(status);
                if (!message.isEmpty())
                    postStatus(session, message);
            }
        }

        qint64 timestamp = 0;
        if (core->latestTimestamp(handle, &timestamp) == 0 && timestamp > 0 && timestamp != lastCopiedTimestamp &&
            !session->frameInFlight.load()) {
            if (auto frame = copyLatestFrame(*core, handle)) {
                lastCopiedTimestamp = frame->timestamp;
                if (!firstFrameMark)
                    log(QStringLiteral("event=first_frame width=") + QString::number(frame->image.width()) +
                        QStringLiteral(" height=") + QString::number(frame->image.height()) +
                        QStringLiteral(" handle=") + QString::number(handle));
                // Reduced here, on the session's own thread, for the view that shows it.
                const QImage reduced = UsbFrameProvider::reducedFrame(frame->image, session->viewBox.load());
                session->frameInFlight.exchange(true);
                postFrame(session, frame->image, reduced);
                firstFrameMark = true;
            }
        }

        const qint64 target = firstFrameMark ? StreamingPassMs : WaitingPassMs;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<qint64>(1, target - pass.elapsed())));
    }

    const bool stopRequested = session->stopRequested.load();
    log(QStringLiteral("event=stop_begin handle=") + QString::number(handle) + QStringLiteral(" requested=") +
        flag(stopRequested) + QStringLiteral(" received_frame=") + flag(firstFrameMark));
    const int stopped = core->stopSession(handle);
    const QString detail = stopped == 0 ? QString() : core->lastError();
    log(QStringLiteral("event=stop_end handle=") + QString::number(handle) + QStringLiteral(" result=") +
        QString::number(stopped) + QStringLiteral(" detail=") + detail);
    log(QStringLiteral("event=destroy_begin handle=") + QString::number(handle));
    core->destroySession(handle);
    log(QStringLiteral("event=destroy_end handle=") + QString::number(handle));

    if (stopRequested && stopped == 0)
        postEnd(session, QStringLiteral("投屏已停止。"), false, Failure::None);
    else if (stopRequested)
        postEnd(session, QStringLiteral("投屏已停止，但会话清理需要检查：") + detail, true, Failure::None);
    else
        postEnd(session, failureText.isEmpty() ? QStringLiteral("投屏会话已中断。") : failureText, true, failureKind);
}
