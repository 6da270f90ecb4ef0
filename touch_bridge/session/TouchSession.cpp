#include "session/TouchSession.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "async/CleanupScope.h"
#include "async/Race.h"
#include "session/CaptureMuxEnvironment.h"
#include "session/HidSession.h"
#include "session/JsonFields.h"
#include "session/LockdownConnect.h"
#include "session/StatusTexts.h"

#include "platform/environment.h"
#include "transport/UsbmuxEndpoint.h"

#include <asio/this_coro.hpp>

namespace bridge {
namespace {

using Json = nlohmann::ordered_json;

const BridgePrerequisiteError* prerequisite(const std::exception_ptr& failure, std::string& code)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BridgePrerequisiteError& error) {
        code = error.code();
        return &error;
    } catch (...) {
        return nullptr;
    }
}

} // namespace

void restoreUsbmuxdSocketAddress(const std::optional<std::string>& previous)
{
    if (previous)
        platform::env::set(transport::UsbmuxdSocketAddressVariable, *previous);
    else
        platform::env::unset(transport::UsbmuxdSocketAddressVariable);
}

TouchSession::TouchSession(BridgeChannel& channel, std::int64_t rate, std::optional<std::string> selectedUdid,
                           std::string transportMode, std::optional<std::string> ddiDir,
                           TouchSessionDependencies dependencies)
    : ipc(channel), rate_hz(rate), udid(std::move(selectedUdid)), transport_mode(std::move(transportMode)),
      ddi_dir(std::move(ddiDir)), _keyboard_lock(channel.executor()), _hid_operation_lock(channel.executor()),
      _hid_lifecycle_lock(channel.executor()), _hid_recovery_lock(channel.executor()),
      _paste_sequence_lock(channel.executor()), _session_ready(channel.executor()),
      captureMux_(std::move(dependencies.captureMux)),
      coreDevice_(std::move(dependencies.coreDevice)), remotePairing_(std::move(dependencies.remotePairing)),
      remotePairingRoutes_(std::move(dependencies.remotePairingRoutes)), hidClient_(std::move(dependencies.hid)),
      hidLimits_(dependencies.hidLimits), limits_(dependencies.limits), clock_(dependencies.clock),
      developerImage_(std::move(dependencies.developerImage)), wda_(std::move(dependencies.wda))
{
    if (hidClient_)
        hidSession_ = std::make_unique<HidSession>(*this, channel.executor(), *clock_, hidLimits_);
    _startup_mux_checkpoint = platform::env::get(kUsbMuxResumeVariable);
    platform::env::unset(kUsbMuxResumeVariable);
}

TouchSession::~TouchSession()
{
    // A session dropped without its clean-up still gives the process environment back.
    if (_usb_mux_server || _usb_mux_transport || _usb_mux_borrowed)
        restoreUsbmuxdSocketAddress(_usb_mux_previous_env);
    if (_usb_mux_server)
        _usb_mux_server->stop();
    if (_usb_mux_transport)
        _usb_mux_transport->close();
}

std::string TouchSession::transport_mode_name() const
{
    return transport_mode == "wireless" ? "无线" : "USB";
}

bool TouchSession::_udid_matches(const std::string& other) const
{
    return udid && udid_matches(*udid, other);
}

asio::awaitable<void> TouchSession::_emit_status(const std::string& code, Json extra)
{
    Json event;
    event["event"] = "status";
    event["code"] = code;
    event["message"] = statusMessage(code, transport_mode == "wireless");
    for (auto& [key, value] : extra.items())
        event[key] = value;
    co_await ipc.emit(event);
}

asio::awaitable<void> TouchSession::_trace(const std::string& step, Json fields)
{
    Json event;
    event["event"] = "diagnostic";
    event["step"] = step;
    event["bridge_mono_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  clock_->monotonicNow().time_since_epoch())
                                  .count();
    for (auto& [key, value] : fields.items())
        event[key] = value;
    co_await ipc.emit(event);
}

asio::awaitable<void> TouchSession::warn(const std::string& code, const std::string& message)
{
    Json event;
    event["event"] = "warning";
    event["code"] = code;
    event["message"] = message;
    co_await ipc.emit(event);
}

asio::awaitable<void> TouchSession::traceOnFailure(const std::string& step, Json fields)
{
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        co_await asio::this_coro::reset_cancellation_state();
    co_await _trace(step, std::move(fields));
}

asio::awaitable<std::unique_ptr<BridgeLockdownClient>> TouchSession::_create_lockdown_with_retry(
    const std::string& connection_type)
{
    co_return co_await create_lockdown_with_retry(ipc, udid, connection_type, limits_);
}

asio::awaitable<std::unique_ptr<BridgeLockdownClient>> TouchSession::_create_initial_lockdown(
    const std::string& connection_type)
{
    std::exception_ptr failure;
    try {
        co_return co_await _create_lockdown_with_retry(connection_type);
    } catch (...) {
        failure = std::current_exception();
    }
    if (isCancellation(failure))
        std::rethrow_exception(failure);
    co_await _trace("lockdown_initial_failed", jsonFields("phase", "lockdown", "error_type", failureTypeName(failure), "cause_type", failureTypeName(failureCause(failure))));
    if (connection_type != "USB" || !_usb_mux_transport || !_usb_mux_transport->resumed() || checkpointRenegotiated_)
        std::rethrow_exception(failure);
    // The saved mux state did not answer: it is stale. Renegotiate once, with no checkpoint left
    // to write for it.
    checkpointRenegotiated_ = true;
    co_await _close_capture_mux();
    _mux_checkpoint.reset();
    co_await _trace("capture_mux_checkpoint_discarded", jsonFields("phase", "lockdown"));
    co_await warn("capture_mux_checkpoint_rejected", "Saved USB protocol state did not answer Lockdown; renegotiating once.");
    co_await _start_capture_mux(1);
    co_return co_await _create_lockdown_with_retry(connection_type);
}

asio::awaitable<std::unique_ptr<BridgeLockdownClient>> TouchSession::openInitialLockdown(
    const std::string& connection_type)
{
    std::exception_ptr failure;
    try {
        co_return co_await with_timeout(_create_initial_lockdown(connection_type), limits_.initialLockdown);
    } catch (...) {
        failure = std::current_exception();
    }
    if (isCancellation(failure))
        std::rethrow_exception(failure);
    const bool wireless = transport_mode == "wireless";
    std::string code;
    if (prerequisite(failure, code) != nullptr) {
        if (wireless && code == "apple_device_connection_timeout")
            co_return nullptr;
        std::rethrow_exception(failure);
    }
    if (isDeviceNotFound(failure)) {
        co_await _trace("lockdown_device_absent", jsonFields("phase", "lockdown", "error_type", failureTypeName(failure)));
        if (wireless)
            co_return nullptr;
        co_return co_await _recover_lockdown_via_capture_mux(failure);
    }
    if (isConnectionFailure(failure)) {
        if (wireless)
            co_return nullptr;
        if (isTimeoutFailure(failure))
            throw BridgePrerequisiteError("apple_device_connection_timeout",
                                          "Connecting to the selected Apple device timed out.", failure);
    }
    std::rethrow_exception(failure);
}

asio::awaitable<void> TouchSession::connect()
{
    co_await _emit_status("connecting_device");
    const std::string connectionType = transport_mode == "wireless" ? "Network" : "USB";
    co_await _start_capture_mux();
    co_await _trace("lockdown_connect_start", jsonFields("phase", "lockdown"));
    std::unique_ptr<BridgeLockdownClient> lockdown = co_await openInitialLockdown(connectionType);
    if (!lockdown) {
        co_await _connect_via_remote_pairing();
        co_return;
    }
    co_await _trace("lockdown_connected", jsonFields("phase", "lockdown"));

    std::exception_ptr failure;
    try {
        co_await _connect_with_ddi_recovery(*lockdown);
    } catch (...) {
        failure = std::current_exception();
    }
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    co_await scope.finish(lockdown->close());
    if (failure)
        std::rethrow_exception(failure);
    scope.leave();
}


asio::awaitable<void> TouchSession::_connect_via_remote_pairing()
{
    co_await remotePairingRoad(true);
}

asio::awaitable<void> TouchSession::_run_hid_session()
{
    if (!hidSession_ || !rsd || !rsd_peer)
        throw BridgeFailure("ModeUnavailableError", "The HID session is not part of this build");
    hidSession_->useServices(hidClient_->servicesFor(*rsd, *rsd_peer, rsd_address));
    co_await hidSession_->run();
}

asio::awaitable<void> TouchSession::cleanup()
{
    co_await _cleanup(false);
}

std::optional<nlohmann::ordered_json> TouchSession::exitCheckpoint()
{
    if (!_mux_checkpoint)
        return std::nullopt;
    return _mux_checkpoint->export_checkpoint();
}

} // namespace bridge
