// The HID session's construction and what its parts ask of the session: the hosts of the input
// appliers, the HID refresh and repair, the input loop and the pasteboard, each answered from
// the touch session's record.
#include "session/HidSession.h"

#include "session/TouchSession.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {
namespace {

// A service of the HID session closed through the session's bounded close.
class RemoteServiceCloser final : public RemoteClosable {
public:
    explicit RemoteServiceCloser(RemoteService& service) : service_(service) {}
    asio::awaitable<void> close() override { return service_.close(); }
    void abort() override { service_.abort(); }

private:
    RemoteService& service_;
};

} // namespace

HidSession::HidSession(TouchSession& session, const asio::any_io_executor& executor, platform::Clock& clock,
                       HidSessionLimits limits)
    : session_(session), executor_(executor), clock_(clock), limits_(limits),
      input_(*this, HidLocks{session._keyboard_lock, session._hid_lifecycle_lock, session._hid_operation_lock}, clock,
             limits.input),
      refresh_(*this, input_, session._hid_lifecycle_lock, limits.gate),
      repair_(*this, session._hid_recovery_lock, session._hid_lifecycle_lock, limits.gate),
      pasteboard_(executor, *this, limits.pasteboard),
      paste_(*this, pasteboard_, input_, session._keyboard_lock, session._hid_recovery_lock, limits.pasteboard),
      loop_(*this,
            InputLoopParts{session.ipc, input_, pasteboard_, paste_, session._hid_lifecycle_lock,
                           session._paste_sequence_lock},
            limits.bridge)
{
}

HidSessionServices& HidSession::services()
{
    if (!services_)
        throw BridgeFailure("ModeUnavailableError", "The HID session has no RSD connection");
    return *services_;
}

asio::awaitable<void> HidSession::warn(const std::string& code, const std::string& message)
{
    nlohmann::ordered_json warning;
    warning["event"] = "warning";
    warning["code"] = code;
    warning["message"] = message;
    co_await emit(warning);
}

asio::awaitable<void> HidSession::status(const std::string& code, const std::string& message)
{
    nlohmann::ordered_json extra;
    extra["message"] = message;
    co_await session_._emit_status(code, std::move(extra));
}

bool HidSession::transportDead() { return session_._transport_failure_reason().has_value(); }

// ---- HidInputHost ----

std::shared_ptr<UniversalHidService> HidSession::universalHid() { return session_.hid; }
std::optional<std::uint64_t>& HidSession::keyboardServiceId() { return session_.keyboard_service_id; }
std::shared_ptr<IndigoHidService> HidSession::makeIndigo() { return services().makeIndigo(); }

asio::awaitable<void> HidSession::closeRemoteService(std::shared_ptr<RemoteService> service, std::string stage)
{
    if (!service)
        co_return;
    RemoteServiceCloser closer(*service);
    co_await session_._close_remote_service(closer, stage);
}

asio::awaitable<void> HidSession::checkMediaAuth() { return _check_media_auth(); }
bool HidSession::servingInput() const { return session_._session_ready.isSet() && !session_._recovering; }
asio::awaitable<void> HidSession::emit(const nlohmann::ordered_json& event) { return session_.ipc.emit(event); }

// ---- HidRefreshHost ----

std::shared_ptr<UniversalHidService>& HidSession::hidField() { return session_.hid; }
bool& HidSession::ownsHidField() { return session_._owns_hid; }
std::string HidSession::authModeText() const { return session_.auth_mode.value_or(""); }
void HidSession::clearInputVerified() { session_._input_verified = false; }

asio::awaitable<std::shared_ptr<UniversalHidService>> HidSession::openUniversalHid(bool legacy)
{
    return services().openUniversalHid(legacy);
}

bool HidSession::isLegacy(const UniversalHidService& hid) const { return services_ && services_->isLegacy(hid); }

asio::awaitable<remote::XpcObject> HidSession::connectedServices(UniversalHidService& hid)
{
    return services().connectedServices(hid);
}

asio::awaitable<void> HidSession::ping(UniversalHidService& hid)
{
    co_await _check_media_auth();
    co_await services().ping(hid);
    co_await _check_media_auth();
}

asio::awaitable<void> HidSession::trace(const std::string& step, nlohmann::ordered_json fields)
{
    return session_._trace(step, std::move(fields));
}

// ---- HidRepairHost ----

std::shared_ptr<UniversalHidService> HidSession::hid() { return session_.hid; }
bool HidSession::sessionReady() const { return session_._session_ready.isSet(); }
bool HidSession::recovering() const { return session_._recovering; }
bool HidSession::transportFailed() const { return session_._hid_transport_failed; }
bool HidSession::transportUsb() const { return session_.transport_mode != "wireless"; }
std::optional<std::string> HidSession::authMode() const { return session_.auth_mode; }
std::optional<std::string> HidSession::transportFailureReason() { return session_._transport_failure_reason(); }
asio::awaitable<void> HidSession::pingHid() { return _ping_hid(); }
asio::awaitable<void> HidSession::keepTouchAlive() { return input_._keep_touch_alive(); }

asio::awaitable<void> HidSession::refreshHid()
{
    // Awaited apart from the condition: GCC 12 mishandles a frame awaited inside one.
    const bool refreshed = co_await refresh_._refresh_direct_hid();
    if (!refreshed)
        throw BridgeFailure("RuntimeError", "Universal HID could not be refreshed");
}

asio::awaitable<void> HidSession::emitReady() { return _emit_ready(); }
asio::awaitable<void> HidSession::markRecovering(std::exception_ptr failure) { return session_._mark_recovering(failure); }

asio::awaitable<void> HidSession::recoveryEvent(const std::string& code, std::exception_ptr failure)
{
    return session_._recovery_event(code, failure);
}

// ---- InputLoopHost ----

std::int64_t HidSession::generation() const { return static_cast<std::int64_t>(session_._generation); }
asio::awaitable<void> HidSession::waitUntilReady() { return session_._session_ready.wait(); }
bool HidSession::inputVerified() const { return session_._input_verified; }
void HidSession::setInputVerified() { session_._input_verified = true; }

asio::awaitable<bool> HidSession::repairHid(std::exception_ptr failure, std::shared_ptr<UniversalHidService> failed)
{
    return repair_._repair_hid(failure, std::move(failed));
}

asio::awaitable<void> HidSession::healthWatchdog(std::function<void()> cancelInput)
{
    return repair_._request_direct_hid_rotation(std::move(cancelInput));
}

// ---- PasteboardHost ----

PasteboardRsd* HidSession::rsd() { return services_ ? services_->pasteboard() : nullptr; }
std::uint64_t HidSession::inputGeneration() const { return session_._generation; }
std::optional<std::string> HidSession::udid() const { return session_.udid; }

} // namespace bridge
