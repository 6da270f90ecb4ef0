// The input writers: every operator input becomes one frame on the bridge's standard input.
#include "control/UsbControlSession.h"

#include "protocol/BridgeFrameCodec.h"
#include "protocol/BridgeInputFrames.h"

#include <QDateTime>

#include <cmath>

namespace {

constexpr qsizetype MoveHoldBacklogBytes = 65536;
constexpr qsizetype InputBacklogLimitBytes = 1048576;
constexpr qsizetype MaxTextBytes = 65536;
constexpr int MaxRequestIdLength = 64;
constexpr int MaxHeldKeys = 30;
// Text requests the bridge holds at once; one more fails there and ends its input loop.
constexpr int MaxPendingTextRequests = 16;

bool validCoordinate(double value)
{
    return std::isfinite(value) && value >= 0.0 && value <= 1.0;
}

bool asciiAlphanumeric(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')))
            return false;
    }
    return true;
}

} // namespace

bool UsbControlSession::inputGate(const QString& id) const
{
    return ready_ && id == deviceId_ && identityMatches(id) && bridge_.running();
}

bool UsbControlSession::writeFrame(const std::string& frame, bool button)
{
    const qsizetype backlog = bridge_.pendingInput();
    if (button ? backlog >= InputBacklogLimitBytes : backlog > InputBacklogLimitBytes)
        return false;
    return bridge_.enqueue(QByteArray(frame.data(), static_cast<qsizetype>(frame.size())));
}

void UsbControlSession::inputCongested()
{
    setStatus(QStringLiteral("USB 控制输入通道拥塞，正在断开。"));
    stop();
}

void UsbControlSession::touch(const QString& id, const QString& action, double x, double y)
{
    const bool move = action == QLatin1String("move");
    // A drag calls this a thousand times a second per phone while at most one move leaves every
    // 8 ms: a move only passes the cheap tests here, and the flush applies the whole gate (the
    // device record look-up) before anything is written.
    if (!(move ? ready_ && id == deviceId_ && bridge_.running() : inputGate(id)))
        return;
    if (!(move || action == QLatin1String("down") || action == QLatin1String("up")) || !validCoordinate(x) || !validCoordinate(y))
        return;
    if (move) {
        pendingMoveX_ = x;
        pendingMoveY_ = y;
        movePending_ = true;
        if (!moveFlushTimer_.isActive())
            moveFlushTimer_.start();
        return;
    }
    moveFlushTimer_.stop();
    // The finger's last position before it lifts is where it lifts, not the older pending point.
    const bool moveFirst = action == QLatin1String("up") && movePending_;
    movePending_ = false;
    if (moveFirst)
        writeTouch(QStringLiteral("move"), x, y);
    writeTouch(action, x, y);
}

void UsbControlSession::flushMove()
{
    if (!movePending_ || !inputGate(deviceId_))
        return;
    if (bridge_.pendingInput() > MoveHoldBacklogBytes) {
        moveFlushTimer_.start();
        return;
    }
    movePending_ = false;
    writeTouch(QStringLiteral("move"), pendingMoveX_, pendingMoveY_);
}

void UsbControlSession::writeTouch(const QString& action, double x, double y)
{
    // Every caller passed the whole gate (the device record look-up) in this same call; a write
    // that failed just before (a move ahead of its up) has stopped the control since.
    if (!ready_ || !bridge_.running())
        return;
    bridge::TouchBatchFrame frame;
    frame.generation = generation_;
    frame.seq = static_cast<std::uint64_t>(nextSeq());
    frame.timestampNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
    const bridge::TouchAction kind = action == QLatin1String("down") ? bridge::TouchAction::Down
                                     : action == QLatin1String("up") ? bridge::TouchAction::Up
                                                                     : bridge::TouchAction::Move;
    frame.points.push_back({0, kind, x, y});
    const bool written = writeFrame(bridge::encodeFrame(bridge::toJson(frame)), false);
    if (kind != bridge::TouchAction::Move)
        log(QStringLiteral("event=touch_frame action=%1 seq=%2 generation=%3 written=%4")
                .arg(action).arg(frame.seq).arg(generation_).arg(written ? 1 : 0));
    if (!written)
        inputCongested();
}

bool UsbControlSession::sendText(const QString& id, const QString& text, const QString& requestId)
{
    if (!inputGate(id) || !textSupported_)
        return false;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty() || utf8.size() > MaxTextBytes || requestId.isEmpty() || requestId.size() > MaxRequestIdLength
        || pendingTextIds_.contains(requestId) || !asciiAlphanumeric(requestId))
        return false;
    if (pendingTextIds_.size() >= MaxPendingTextRequests)
        return false;
    bridge::PasteTextRequest frame;
    frame.generation = generation_;
    frame.seq = static_cast<std::uint64_t>(nextSeq());
    frame.requestId = requestId.toStdString();
    frame.text = utf8.toStdString();
    if (!writeFrame(bridge::encodeFrame(bridge::toJson(frame)), false))
        return false;
    pendingTextIds_.insert(requestId);
    QTimer::singleShot(limits_.textTimeoutMs, this, [this, requestId] {
        if (pendingTextIds_.remove(requestId))
            emit textResult(requestId, false, QStringLiteral("TIMEOUT"));
    });
    return true;
}

bool UsbControlSession::sendKeyboard(const QString& id, const QList<int>& usages)
{
    if (!inputGate(id) || !keyboardSupported_ || usages.size() > MaxHeldKeys)
        return false;
    bridge::KeyboardBatchFrame frame;
    frame.generation = generation_;
    frame.seq = static_cast<std::uint64_t>(nextSeq());
    nlohmann::json body = bridge::toJson(frame);
    // The caller's values go as given; the bridge judges their range.
    nlohmann::json held = nlohmann::json::array();
    for (const int usage : usages)
        held.push_back(usage);
    body["usages"] = std::move(held);
    if (!writeFrame(bridge::encodeFrame(body), false)) {
        inputCongested();
        return false;
    }
    return true;
}

bool UsbControlSession::sendButton(const QString& id, int usage, bool down)
{
    if (!inputGate(id) || !(usage == 48 || usage == 64 || usage == 233 || usage == 234))
        return false;
    bridge::ButtonEventFrame frame;
    frame.generation = generation_;
    frame.seq = static_cast<std::uint64_t>(nextSeq());
    frame.usagePage = 12;
    frame.usageCode = static_cast<std::uint32_t>(usage);
    frame.state = down ? bridge::ButtonState::Down : bridge::ButtonState::Up;
    return writeFrame(bridge::encodeFrame(bridge::toJson(frame)), true);
}
