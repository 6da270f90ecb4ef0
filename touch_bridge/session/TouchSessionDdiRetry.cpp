// A mounted developer image does not prove that the phone has published its HID services yet,
// and the service directory's list is a snapshot of its handshake, so the whole road from
// lockdown is taken again for every try.
#include "session/TouchSession.h"

#include "BridgeErrors.h"

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace bridge {
namespace {

bool isTouchSurfaceUnavailable(const std::exception_ptr& failure)
{
    return prerequisiteCode(failure) == "touch_surface_unavailable";
}

} // namespace

asio::awaitable<void> TouchSession::_connect_with_ddi_recovery(BridgeLockdownClient& lockdown)
{
    std::exception_ptr failure;
    try {
        co_await _connect_with_lockdown(lockdown);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isTouchSurfaceUnavailable(failure))
        std::rethrow_exception(failure);

    if (transport_mode == "wireless") {
        co_await _prepare_ddi_for_remote_pairing();
    } else if (!_ddi_uses_cryptex && _ddi_was_mounted && !_ddi_refresh_attempted) {
        _ddi_refresh_attempted = true;
        co_await _refresh_personalized_ddi(lockdown);
    }

    asio::steady_timer pause(ipc.executor());
    for (int tryNumber = 1; tryNumber <= HID_SERVICE_REGISTRATION_ATTEMPTS; ++tryNumber) {
        try {
            co_await _connect_with_lockdown(lockdown);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!isTouchSurfaceUnavailable(failure) || tryNumber == HID_SERVICE_REGISTRATION_ATTEMPTS)
            std::rethrow_exception(failure);
        const std::string message = "Waiting for the Personalized DDI to publish Universal HID; retry " +
                                    std::to_string(tryNumber) + "/" +
                                    std::to_string(HID_SERVICE_REGISTRATION_ATTEMPTS - 1);
        nlohmann::ordered_json extra;
        extra["message"] = message;
        co_await _emit_status("waiting_for_hid_service", std::move(extra));
        pause.expires_after(limits_.hidServiceRetryPause);
        co_await pause.async_wait(asio::use_awaitable);
    }
}

} // namespace bridge
