// How a session marks an outage and reports each step of its recovery.
#include "session/TouchSession.h"

#include "BridgeErrors.h"
#include "protocol/BridgeText.h"
#include "session/JsonFields.h"

namespace bridge {
namespace {

constexpr std::size_t kRecoveryReasonCodePoints = 240;

std::string recoveryMessage(const std::string& code)
{
    if (code == "recovery_completed")
        return "USB 控制已恢复。";
    if (code == "recovery_failed")
        return "USB 控制恢复失败。";
    return "USB 控制连接中断，正在恢复…";
}

} // namespace

asio::awaitable<void> TouchSession::_mark_recovering(std::exception_ptr failure)
{
    _hid_transport_failed = true;
    _session_ready.clear();
    if (_recovering)
        co_return;
    _recovering = true;
    _recovery_started = clock_->monotonicNow();
    co_await _recovery_event("recovery_triggered", failure);
}

asio::awaitable<void> TouchSession::_recovery_event(const std::string& code, std::exception_ptr failure)
{
    // Every value is a named local: GCC 12 mishandles temporaries of conditional expressions
    // inside a co_await's operand.
    const auto elapsed = _recovery_started ? clock_->monotonicNow() - *_recovery_started
                                           : platform::Clock::MonotonicTime::duration::zero();
    const long long elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    std::string errorType;
    std::string reason;
    if (failure) {
        errorType = failureTypeName(failure);
        // Diagnostics carry no phone identity.
        const std::string identity = udid.value_or(std::string());
        reason = cutCodePoints(maskUdid(failureText(failure), identity), kRecoveryReasonCodePoints);
    }
    const bool muxPreserved = _usb_mux_transport != nullptr;
    nlohmann::ordered_json fields =
        jsonFields("phase", "recovery", "code", code, "attempt", _recovery_attempt, "generation", _generation,
                   "elapsed_ms", elapsedMs, "capture_mux_preserved", muxPreserved, "error_type", errorType, "reason", reason);
    co_await _trace("hid_recovery_event", std::move(fields));
    nlohmann::ordered_json message = jsonFields("message", recoveryMessage(code));
    co_await _emit_status(code, std::move(message));
}

} // namespace bridge
