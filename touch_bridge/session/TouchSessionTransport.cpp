// How the session notices that its transport died (the own capture mux or the tunnel's reader
// tasks), reopens lockdown over the same capture mux for a rebuild, and the test hook that cuts
// the transport at chosen moments.
#include "session/TouchSession.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "async/Race.h"
#include "protocol/BridgeText.h"
#include "session/HidSession.h"
#include "session/LockdownConnect.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {
namespace {

constexpr std::size_t kReaderFailureCodePoints = 160;

std::optional<std::string> readerEnd(const TunnelClient& client, std::string_view name)
{
    const std::optional<TunnelReaderState> task = client.readerTask(name);
    if (!task)
        return std::nullopt;
    const std::string prefix = "CoreDevice " + std::string(name);
    switch (task->end) {
    case TunnelReaderState::End::Running: return std::nullopt;
    case TunnelReaderState::End::Cancelled: return prefix + " cancelled";
    case TunnelReaderState::End::Failed:
        return prefix + " failed: " + task->failureType + ": " + cutCodePoints(task->failureText, kReaderFailureCodePoints);
    case TunnelReaderState::End::Eof: return prefix + " reached EOF";
    }
    return std::nullopt;
}

asio::awaitable<void> readerEndedOrPoll(TunnelClient& client, TouchSessionLimits::Duration poll)
{
    try {
        co_await with_timeout(client.waitReaderEnded(), poll);
    } catch (const TimeoutError&) {
    }
}

} // namespace

std::optional<std::string> TouchSession::_transport_failure_reason(TunnelClient* client) const
{
    if (_usb_mux_transport) {
        if (std::optional<std::string> failure = _usb_mux_transport->failure_reason())
            return "capture mux: " + *failure;
    }
    const TunnelClient* watched = client != nullptr ? client : _active_tunnel_client.get();
    if (watched == nullptr)
        return std::nullopt;
    for (std::string_view name : {kSocketReaderTask, kInterfaceReaderTask}) {
        if (std::optional<std::string> ended = readerEnd(*watched, name))
            return ended;
    }
    return std::nullopt;
}

asio::awaitable<std::string> TouchSession::_wait_transport_failure(TunnelClient& client)
{
    for (;;) {
        if (std::optional<std::string> reason = _transport_failure_reason(&client))
            co_return *reason;
        const bool hasReaders = client.readerTask(kSocketReaderTask) || client.readerTask(kInterfaceReaderTask);
        if (hasReaders) {
            co_await readerEndedOrPoll(client, limits_.transportPoll);
        } else {
            asio::steady_timer pause(co_await asio::this_coro::executor, limits_.transportPoll);
            co_await pause.async_wait(asio::use_awaitable);
        }
    }
}

asio::awaitable<std::unique_ptr<BridgeLockdownClient>> TouchSession::_reconnect_lockdown()
{
    if (_usb_mux_transport) {
        if (std::optional<std::string> reason = _usb_mux_transport->failure_reason()) {
            const auto retired = std::make_exception_ptr(DeviceFailure(DeviceFailureKind::ConnectionFailed, *reason));
            co_await _recovery_event("capture_mux_retired", retired);
            // The dead transport keeps the mux state that the next one resumes without a VERSION
            // exchange; the phone still holds it.
            co_await _close_capture_mux();
            _usb_mux_resume = std::move(_mux_checkpoint);
        }
    }
    std::exception_ptr failure;
    try {
        if (!_usb_mux_transport)
            co_await _start_capture_mux(1);
        std::unique_ptr<BridgeLockdownClient> lockdown = co_await _create_lockdown_with_retry("USB");
        if (_usb_mux_transport && _usb_mux_transport->resumed()) {
            _usb_mux_transport->clear_resumed();
            co_await _recovery_event("capture_mux_resume_verified");
        }
        co_return lockdown;
    } catch (...) {
        failure = std::current_exception();
    }
    if (isDeviceNotFound(failure)) {
        try {
            co_return co_await _recover_lockdown_via_capture_mux(failure);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!isCancellation(failure) && _usb_mux_transport && _usb_mux_transport->resumed()) {
        co_await _recovery_event("capture_mux_resume_rejected", failure);
        co_await _close_capture_mux();
    }
    std::rethrow_exception(failure);
}

asio::awaitable<void> TouchSession::_close_hid_service(const std::string& stage)
{
    if (hidSession_)
        co_await hidSession_->closeHidService(stage);
}

asio::awaitable<void> TouchSession::injectFaults(FaultInjectionPlan plan, TunnelService& proxy)
{
    const int total = static_cast<int>(plan.modes.size());
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (_diagnostic_disconnect_count < total) {
        co_await _session_ready.wait();
        timer.expires_after(limits_.faultInjectionSecond * plan.afterSeconds);
        co_await timer.async_wait(asio::use_awaitable);
        const std::string mode = plan.modes[static_cast<std::size_t>(_diagnostic_disconnect_count)];
        const int number = ++_diagnostic_disconnect_count;
        const std::uint64_t generation = _generation;
        co_await warn("diagnostic_" + mode + "_disconnect", "Closing the real " + mode + " socket for requested test " +
                                                                std::to_string(number) + "/" + std::to_string(total) + ".");
        if (mode == "transport") {
            co_await proxy.close();
            co_return;
        }
        if (mode == "mux") {
            if (!_usb_mux_transport)
                throw BridgeFailure("RuntimeError", "No capture mux available for requested fault");
            _usb_mux_transport->close();
            co_return;
        }
        {
            AsyncLock::Guard guard = co_await _hid_lifecycle_lock.lock();
            co_await _close_hid_service("diagnostic_hid");
        }
        // A repair answers with a new ready.
        while (_generation == generation) {
            timer.expires_after(limits_.transportPoll);
            co_await timer.async_wait(asio::use_awaitable);
        }
    }
}

} // namespace bridge
