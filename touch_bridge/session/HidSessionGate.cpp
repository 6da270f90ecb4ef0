// The media gate that authorises Universal HID: the media-gated scope (display, stream, first
// packet, then Universal HID, everything closed however it is left) and the gate opened beside
// an HID service that was started without it.
#include "session/HidSession.h"

#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "async/CleanupScope.h"
#include "async/Race.h"
#include "async/TaskGroup.h"
#include "gate/GateDecisions.h"
#include "gate/MediaStreamAnswer.h"
#include "protocol/BridgeText.h"
#include "session/TouchSession.h"

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {
namespace {

constexpr std::string_view kDisplayOpenTimedOut = "com.apple.coredevice.displayservice open timed out";
constexpr std::string_view kStreamStartTimedOut = "Timed out starting the media stream that gates HID auth.";

template <typename T>
asio::awaitable<T> limited(asio::awaitable<T> operation, std::chrono::steady_clock::duration limit, std::string_view text)
{
    try {
        co_return co_await with_timeout(std::move(operation), limit);
    } catch (const TimeoutError&) {
        throw TimeoutError(std::string(text));
    }
}

// Built outside the coroutines: GCC 12 cannot keep an initializer list's array in a coroutine frame.
std::vector<std::int64_t> receiverOptions()
{
    return std::vector<std::int64_t>(1, MediaReceiverOption);
}

bool endsTheGateAttempt(const std::exception_ptr& failure)
{
    return isCancellation(failure) || isDeviceFailureOf(failure, DeviceFailureKind::ConnectionFailed) ||
           isDeviceFailureOf(failure, DeviceFailureKind::ConnectionTerminated) ||
           isDeviceFailureOf(failure, DeviceFailureKind::MuxProtocol);
}

} // namespace

asio::awaitable<void> HidSession::pause(std::chrono::steady_clock::duration length)
{
    asio::steady_timer timer(executor_, length);
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> HidSession::scopeClose(RemoteService& service)
{
    try {
        co_await with_timeout(service.close(), limits_.gate.hidOperation);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (isCancellation(failure))
            throw;
        try {
            service.abort();
        } catch (const std::exception&) {
        }
        log::warning("Touch session cleanup failed: " + failureTypeName(failure));
    }
}

asio::awaitable<void> HidSession::stopStream(DisplayService& display, const remote::XpcObject& answer,
                                             std::chrono::steady_clock::duration limit, bool logFailure)
{
    const std::optional<std::string> clientSession = mediaStreamClientSessionId(answer);
    if (!clientSession)
        co_return;
    try {
        co_await with_timeout(services().stopStream(display, *clientSession), limit);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (isCancellation(failure))
            throw;
        if (logFailure)
            log::warning("Touch media stop failed: " + failureTypeName(failure));
    }
}

asio::awaitable<void> HidSession::touch_session(GatedBody body)
{
    std::shared_ptr<DisplayService> display;
    MediaReceiverEndpoint receiver;
    std::optional<remote::XpcObject> answer;
    std::shared_ptr<MediaStreamHealth> health;
    TaskGroup drain(executor_);
    std::shared_ptr<UniversalHidService> service;
    std::exception_ptr failure;
    try {
        display = co_await limited(services().openDisplay(), limits_.gate.serviceOpen, kDisplayOpenTimedOut);
        receiver = co_await services().openMediaReceiver(*display, receiverOptions());
        MediaStreamRequest request{receiver.address, receiver.transport->localPort(), session_.rsd_address};
        answer = co_await limited(services().startStream(*display, std::move(request)), limits_.gate.streamStart,
                                  kStreamStartTimedOut);
        co_await pause(limits_.gate.settlePause);
        health = std::make_shared<MediaStreamHealth>(executor_, clock_, limits_.gate);
        drain.spawn(health->_drain_media(*receiver.transport));
        co_await health->waitForStart();
        try {
            service = co_await with_timeout(services().openUniversalHid(false), limits_.gate.serviceOpen);
        } catch (const TimeoutError&) {
            throw BridgePrerequisiteError("touch_surface_unavailable", "Opening Universal HID timed out.");
        }
        health->check();
        co_await body(service, health);
    } catch (...) {
        failure = std::current_exception();
    }
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    if (service)
        co_await scope.finish(scopeClose(*service));
    co_await scope.finish(drain.close());
    if (answer && display)
        co_await scope.finish(stopStream(*display, *answer, limits_.gate.hidOperation, true));
    if (receiver.transport) {
        try {
            receiver.transport->close();
        } catch (const std::exception&) {
        }
    }
    if (display)
        co_await scope.finish(scopeClose(*display));
    if (failure)
        std::rethrow_exception(failure);
    scope.leave();
}

asio::awaitable<void> HidSession::openSessionStream(DisplayService& display)
{
    MediaReceiverEndpoint receiver = co_await services().openMediaReceiver(display, receiverOptions());
    session_.transport = receiver.transport;
    MediaStreamRequest request{receiver.address, receiver.transport->localPort(), session_.rsd_address};
    session_.stream_answer = co_await limited(services().startStream(display, std::move(request)),
                                              limits_.gate.streamStart, kStreamStartTimedOut);
    auto health = std::make_shared<MediaStreamHealth>(executor_, clock_, limits_.gate);
    session_._media_health = health;
    session_.drain_task = std::make_shared<TaskGroup>(executor_);
    session_.drain_task->spawn(health->_drain_media(*receiver.transport));
    co_await health->waitForStart();
    session_.gate_open = true;
    session_.auth_mode = "mediastream";
    co_await pause(limits_.gate.settlePause);
}

asio::awaitable<void> HidSession::_open_gate()
{
    std::shared_ptr<DisplayService> display;
    std::exception_ptr failure;
    try {
        display = co_await with_timeout(services().openDisplay(), limits_.gate.serviceOpen);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        session_.display.reset();
        if (endsTheGateAttempt(failure))
            std::rethrow_exception(failure);
        co_await warn("gate_unavailable", "display service unavailable; continuing HID control: " + failureTypeName(failure));
        if (session_.hid) {
            session_.auth_mode = "direct";
            session_.gate_open = true;
        }
        co_return;
    }
    session_.display = display;
    try {
        co_await openSessionStream(*display);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        switch (classifyGateFailure(failure, static_cast<bool>(session_.hid))) {
        case GateFailure::PassOn:
            std::rethrow_exception(failure);
        case GateFailure::StartTimedOut:
            co_await warn("gate_timeout", "startmediastream timed out; reports may be dropped");
            break;
        case GateFailure::UnsupportedIos:
            throw BridgePrerequisiteError("remote_control_unsupported_ios",
                                          "The device rejected media-stream authentication (9021) and did not provide a "
                                          "usable direct Universal HID touch surface.",
                                          failure);
        case GateFailure::Failed:
            co_await warn("gate_failed", "startmediastream failed: " + failureTypeName(failure) + ": " +
                                             cutCodePoints(failureText(failure), 200));
            break;
        }
    }
    if (session_.hid && !session_.gate_open)
        co_await closeFailedGate();
}

asio::awaitable<void> HidSession::closeFailedGate()
{
    co_await stopDrain();
    closeReceiver();
    if (std::shared_ptr<DisplayService> display = std::move(session_.display))
        co_await closeRemoteService(display, "failed_media_gate");
    session_.transport.reset();
    session_._media_health.reset();
    session_.drain_task.reset();
    session_.stream_answer.reset();
    session_.auth_mode = "direct";
    session_.gate_open = true;
}

} // namespace bridge
