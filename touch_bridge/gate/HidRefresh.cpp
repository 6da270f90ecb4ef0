#include "gate/HidRefresh.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "async/Race.h"
#include "gate/ConnectedServices.h"
#include "protocol/BridgeText.h"

// GCC 12 takes the frames of the longer coroutines here for a mismatched new and delete, though
// asio allocates and frees them through its own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {

HidRefresh::HidRefresh(HidRefreshHost& host, HidInput& input, AsyncLock& lifecycleLock, HidGateLimits limits)
    : host_(host), input_(input), lifecycleLock_(lifecycleLock), limits_(limits)
{
}

asio::awaitable<void> HidRefresh::warn(const std::string& code, const std::string& message)
{
    nlohmann::ordered_json warning;
    warning["event"] = "warning";
    warning["code"] = code;
    warning["message"] = message;
    co_await host_.emit(warning);
}

asio::awaitable<void> HidRefresh::_verify_touch_surface(UniversalHidService& hid)
{
    const remote::XpcObject reply = co_await with_timeout(host_.connectedServices(hid), limits_.listSurfaces);
    const std::set<std::uint64_t> ids = _connected_surface_ids(reply);
    log::info("service=" + hid.name() + " surfaces=" + surfaceIdsText(ids));
    nlohmann::ordered_json fields;
    fields["phase"] = "hid";
    fields["service"] = hid.name();
    fields["detail"] = "surface_ids=" + surfaceIdsText(ids);
    co_await host_.trace("hid_surface_inventory", std::move(fields));
    if (ids.count(KEYBOARD_SURFACE_CONNECTED) != 0)
        host_.keyboardServiceId() = KEYBOARD_SURFACE_CONNECTED;
    requireMainTouchscreen(ids);
}

asio::awaitable<bool> HidRefresh::_refresh_direct_hid()
{
    auto lifecycle = co_await lifecycleLock_.lock();
    co_await host_.checkMediaAuth();
    const std::string mode = host_.authModeText();
    co_await warn("direct_hid_refresh_begin", "Refreshing Universal HID; authMode=" + mode + ".");
    const std::shared_ptr<UniversalHidService> old = host_.hidField();
    const bool legacy = old && host_.isLegacy(*old);
    if (input_.indigoOpen())
        co_await input_.closeIndigo("refresh_indigo");

    const std::optional<std::uint64_t> keyboard = host_.keyboardServiceId();
    host_.keyboardServiceId().reset();
    std::shared_ptr<UniversalHidService> fresh;
    std::exception_ptr failure;
    try {
        fresh = co_await with_timeout(host_.openUniversalHid(legacy), limits_.serviceOpen);
        co_await _verify_touch_surface(*fresh);
        co_await host_.ping(*fresh);
        if (old)
            co_await host_.closeRemoteService(old, "replaced_hid");
        co_await host_.ping(*fresh);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Cancelled or not, what was cleared comes back and what was opened is closed.
        const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none)
            co_await asio::this_coro::reset_cancellation_state();
        host_.keyboardServiceId() = keyboard;
        if (fresh)
            co_await host_.closeRemoteService(fresh, "rejected_hid");
        if (!isCancellation(failure))
            co_await warn("direct_hid_refresh_failed",
                          failureTypeName(failure) + ": " + cutCodePoints(failureText(failure), 200));
        std::rethrow_exception(failure);
    }
    host_.hidField() = fresh;
    host_.ownsHidField() = true;
    // The phone's new connection holds nothing.
    input_.forgetHeldInput();
    host_.clearInputVerified();
    co_await warn("direct_hid_refreshed", "Universal HID refreshed; authMode=" + mode + ".");
    co_return true;
}

} // namespace bridge
