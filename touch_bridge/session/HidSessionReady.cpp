// Readiness of the HID session: the media check around every HID send, the PING fence, the
// sender probe and the ready event with its generation; and the HID steps of the session's
// clean-up, each bounded and never passing on a failure other than a cancellation.
#include "session/HidSession.h"

#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "async/Race.h"
#include "async/TaskGroup.h"
#include "gate/GateDecisions.h"
#include "input/TouchscreenReport.h"
#include "session/TouchSession.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {

asio::awaitable<void> HidSession::_check_media_auth()
{
    if (session_.auth_mode != "mediastream" || !session_._media_health)
        co_return;
    try {
        session_._media_health->check();
    } catch (...) {
        session_.gate_open = false;
        session_._input_verified = false;
        session_._session_ready.clear();
        throw;
    }
}

asio::awaitable<void> HidSession::_ping_hid(std::shared_ptr<UniversalHidService> service)
{
    if (!service)
        service = session_.hid;
    if (!service)
        throw BridgeFailure("RuntimeError", "HID sender is unavailable");
    co_await ping(*service);
}

asio::awaitable<void> HidSession::_probe_hid_sender()
{
    if (!session_.hid)
        throw BridgeFailure("RuntimeError", "HID sender is unavailable");
    auto lifecycle = co_await session_._hid_lifecycle_lock.lock();
    co_await _check_media_auth();
    const std::shared_ptr<UniversalHidService> service = session_.hid;
    for (int slot = 0; slot < MAX_SLOTS; ++slot) {
        const TouchscreenReport report = build_touchscreen_report(slot, ContactState::Release, 0, 0);
        co_await with_timeout(
            service->sendReport(MAIN_TOUCHSCREEN_SURFACE_ID, std::vector<std::uint8_t>(report.begin(), report.end())),
            limits_.gate.hidOperation);
    }
    if (session_.keyboard_service_id)
        co_await with_timeout(service->sendKeyboard(*session_.keyboard_service_id, {}, std::nullopt),
                              limits_.gate.hidOperation);
    co_await _ping_hid(service);
}

asio::awaitable<void> HidSession::_emit_ready()
{
    co_await _check_media_auth();
    if (!session_.gate_open || !session_.hid || !session_.auth_mode)
        throw BridgePrerequisiteError("remote_control_gate_closed",
                                      "The media-stream authentication gate is closed; the bridge will not claim ready.");
    co_await _probe_hid_sender();
    co_await _check_media_auth();
    ++session_._generation;
    session_._input_verified = false;
    const bool recovering = session_._recovering;
    if (recovering) {
        co_await session_._recovery_event("hid_ready");
        co_await session_._recovery_event("sender_restored");
    }
    ReadyFields fields;
    fields.rateHz = session_.rate_hz;
    fields.udid = session_.udid;
    fields.authMode = *session_.auth_mode;
    fields.usb = transportUsb();
    fields.generation = static_cast<std::int64_t>(session_._generation);
    co_await emit(readyEvent(fields));
    session_._session_ready.set();
    session_._ddi_deadline.reset();
    session_._hid_transport_failed = false;
    session_._recovering = false;
    session_._recovery_attempt = 0;
    if (recovering)
        co_await session_._recovery_event("recovery_completed");
}

asio::awaitable<void> HidSession::closeHidService(const std::string& stage)
{
    if (std::shared_ptr<UniversalHidService> service = session_.hid)
        co_await closeRemoteService(service, stage);
}

asio::awaitable<void> HidSession::releaseHeldState() { return input_._release_hid_state(); }
asio::awaitable<void> HidSession::releaseHeldButtons() { return input_._release_button_state(); }

asio::awaitable<void> HidSession::closeOwnedHid(const std::string& stage)
{
    if (!session_._owns_hid || !session_.hid)
        co_return;
    // Taken out before the close, so that a second clean-up finds nothing left.
    std::shared_ptr<UniversalHidService> service = std::move(session_.hid);
    session_._owns_hid = false;
    co_await closeRemoteService(service, stage);
}

asio::awaitable<void> HidSession::closeIndigoService()
{
    // Awaited here: the stage's text must live as long as the close.
    co_await input_.closeIndigo("indigo");
}

asio::awaitable<void> HidSession::closePasteboard()
{
    auto lockedClose = [this]() -> asio::awaitable<void> {
        auto guard = co_await pasteboard_.pasteboardLock().lock();
        co_await pasteboard_._close_device_pasteboard();
    };
    try {
        co_await with_timeout(lockedClose(), limits_.gate.cleanupStep);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (isCancellation(failure))
            throw;
        log::warning("Pasteboard cleanup wait failed: " + failureTypeName(failure));
    }
    // Also when the lock could not be taken in time.
    co_await pasteboard_._close_device_pasteboard();
}

asio::awaitable<void> HidSession::stopDrain()
{
    if (std::shared_ptr<TaskGroup> drain = session_.drain_task)
        co_await drain->close();
}

void HidSession::forgetHeldInput()
{
    session_.keyboard_service_id.reset();
    input_.forgetHeldInput();
}

asio::awaitable<void> HidSession::stopSessionStream()
{
    std::optional<remote::XpcObject> answer = std::exchange(session_.stream_answer, std::nullopt);
    if (answer && session_.display && services_)
        co_await stopStream(*session_.display, *answer, limits_.gate.cleanupStep, false);
}

void HidSession::closeReceiver()
{
    std::shared_ptr<MediaReceiverTransport> receiver = std::move(session_.transport);
    if (!receiver)
        return;
    try {
        receiver->close();
    } catch (const std::exception&) {
    }
}

asio::awaitable<void> HidSession::closeDisplay()
{
    if (std::shared_ptr<DisplayService> display = std::move(session_.display))
        co_await closeRemoteService(display, "display");
}

void HidSession::forgetServices()
{
    session_.hid.reset();
    session_._owns_hid = false;
    session_.display.reset();
    session_.stream_answer.reset();
    session_.drain_task.reset();
    session_.transport.reset();
    session_._media_health.reset();
    session_.gate_open = false;
    session_.auth_mode.reset();
    services_.reset();
}

} // namespace bridge
