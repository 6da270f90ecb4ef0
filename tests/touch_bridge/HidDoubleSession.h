#pragma once
// A touch session whose HID session is a double: it declares ready the way the HID session does
// (a new generation; in a recovery "hid_ready", "sender_restored", then the ready event and
// "recovery_completed") and then serves until it is cancelled, unless the script says it ends,
// never readies or finds no touch surface. The developer preflight passes unless told otherwise;
// the RemotePairing road and the WebDriverAgent backend are only counted. The session's own HID
// session may run instead of the double.
#include "BridgeErrors.h"
#include "async/AsyncEvent.h"
#include "session/JsonFields.h"
#include "session/TouchSession.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>

namespace tavrin::test {

class HidDoubleSession : public bridge::TouchSession {
public:
    using TouchSession::TouchSession;

    enum class Hid { Serve, NeverReady, SurfaceMissing };
    Hid hid = Hid::Serve;
    // The session's own HID session on the services it was given instead of the double.
    bool realHidSession = false;
    // Asked after each ready: true ends the input loop (the GUI closed the bridge's input).
    std::function<bool(const HidDoubleSession&)> endsAfterReady;
    std::chrono::milliseconds servesBeforeEnd{200};
    int readies = 0;
    int hidSessions = 0;
    int remotePairingRoads = 0;
    int preflights = 0;
    // Developer preflights from this one on (counted from 1) fail with this code; 0: none fail.
    int preflightFailsFrom = 0;
    std::string preflightFailure = "developer_image_service_unavailable";
    // The session's own developer preflight (Developer Mode, the image) instead of the count alone.
    bool realPreflight = false;
    int wdaRuns = 0;
    // The session's own RemotePairing road instead of the count alone.
    bool ownRemotePairingRoad = false;

    asio::awaitable<void> connectPastLockdown(bridge::BridgeLockdownClient& lockdown)
    {
        return _connect_with_ddi_recovery(lockdown);
    }

    asio::awaitable<void> connectViaRemotePairing() { return _connect_via_remote_pairing(); }

protected:
    asio::awaitable<void> _preflight_developer_environment(bridge::BridgeLockdownClient& lockdown) override
    {
        ++preflights;
        if (preflightFailsFrom > 0 && preflights >= preflightFailsFrom)
            throw bridge::BridgePrerequisiteError(preflightFailure, "scripted preflight failure");
        if (realPreflight)
            co_await TouchSession::_preflight_developer_environment(lockdown);
    }

    asio::awaitable<void> _run_wda_backend(bridge::BridgeLockdownClient&) override
    {
        ++wdaRuns;
        co_return;
    }

    asio::awaitable<void> _connect_via_remote_pairing() override
    {
        ++remotePairingRoads;
        if (ownRemotePairingRoad)
            co_await TouchSession::_connect_via_remote_pairing();
    }

    asio::awaitable<void> _run_hid_session() override
    {
        ++hidSessions;
        if (realHidSession) {
            co_await TouchSession::_run_hid_session();
            co_return;
        }
        if (hid == Hid::SurfaceMissing)
            throw bridge::BridgePrerequisiteError("touch_surface_unavailable", "Universal HID is not published");
        asio::steady_timer timer(co_await asio::this_coro::executor);
        if (hid == Hid::Serve) {
            co_await declareReady();
            if (endsAfterReady && endsAfterReady(*this)) {
                timer.expires_after(servesBeforeEnd);
                co_await timer.async_wait(asio::use_awaitable);
                co_return;
            }
        }
        bridge::AsyncEvent never(co_await asio::this_coro::executor);
        co_await never.wait();
    }

private:
    asio::awaitable<void> declareReady()
    {
        ++_generation;
        ++readies;
        _input_verified = false;
        const bool recovering = _recovering;
        if (recovering) {
            co_await _recovery_event("hid_ready");
            co_await _recovery_event("sender_restored");
        }
        nlohmann::ordered_json ready = bridge::jsonFields("event", "ready", "generation", _generation);
        co_await ipc.emit(std::move(ready));
        _session_ready.set();
        _hid_transport_failed = false;
        _recovering = false;
        _recovery_attempt = 0;
        if (recovering)
            co_await _recovery_event("recovery_completed");
    }
};

} // namespace tavrin::test
