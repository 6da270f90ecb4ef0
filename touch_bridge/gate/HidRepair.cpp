#include "gate/HidRepair.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "protocol/BridgeText.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace bridge {
namespace {

std::string typeAndText(const std::exception_ptr& failure)
{
    return failureTypeName(failure) + ": " + cutCodePoints(failureText(failure), 200);
}

} // namespace

HidRepair::HidRepair(HidRepairHost& host, AsyncLock& recoveryLock, AsyncLock& lifecycleLock, HidGateLimits limits)
    : host_(host), recoveryLock_(recoveryLock), lifecycleLock_(lifecycleLock), limits_(limits)
{
}

asio::awaitable<void> HidRepair::warn(const std::string& code, const std::string& message)
{
    nlohmann::ordered_json warning;
    warning["event"] = "warning";
    warning["code"] = code;
    warning["message"] = message;
    co_await host_.emit(warning);
}

asio::awaitable<bool> HidRepair::_repair_hid(std::exception_ptr failure, std::shared_ptr<UniversalHidService> failed)
{
    auto recovery = co_await recoveryLock_.lock();
    std::exception_ptr media;
    try {
        co_await host_.checkMediaAuth();
    } catch (...) {
        media = std::current_exception();
        if (isCancellation(media))
            throw;
    }
    if (media) {
        co_await host_.markRecovering(media);
        co_await host_.recoveryEvent("media_auth_failed", media);
        co_return false;
    }
    // Another repair already replaced the connection that failed here.
    if (failed != host_.hid() && host_.sessionReady())
        co_return true;
    // The supervisor is rebuilding the transport.
    if (host_.recovering() && host_.transportFailed())
        co_return false;
    co_await host_.markRecovering(failure);
    if (const std::optional<std::string> reason = host_.transportFailureReason()) {
        co_await host_.recoveryEvent("hid_repair_skipped_transport_dead",
                                     std::make_exception_ptr(DeviceFailure(DeviceFailureKind::ConnectionFailed, *reason)));
        co_return false;
    }
    const std::optional<std::string> mode = host_.authMode();
    if (mode != "direct" && mode != "mediastream")
        co_return false;
    co_await warn("direct_hid_recovery_begin", "Repairing and verifying the failed HID service.");
    std::exception_ptr refreshFailure;
    try {
        co_await host_.refreshHid();
        co_await host_.emitReady();
    } catch (...) {
        refreshFailure = std::current_exception();
        if (isCancellation(refreshFailure))
            throw;
    }
    if (refreshFailure) {
        co_await host_.recoveryEvent("hid_reinit_failed", refreshFailure);
        co_return false;
    }
    co_return true;
}

asio::awaitable<void> HidRepair::healthCheck(std::shared_ptr<UniversalHidService>& noted)
{
    noted = host_.hid();
    co_await host_.checkMediaAuth();
    auto lifecycle = co_await lifecycleLock_.lock();
    noted = host_.hid();
    co_await host_.pingHid();
    co_await host_.keepTouchAlive();
}

asio::awaitable<void> HidRepair::_request_direct_hid_rotation(std::function<void()> cancelInput)
{
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_after(limits_.healthInterval);
        co_await timer.async_wait(asio::use_awaitable);
        std::shared_ptr<UniversalHidService> noted;
        std::exception_ptr failure;
        try {
            co_await healthCheck(noted);
        } catch (...) {
            failure = std::current_exception();
            if (isCancellation(failure))
                throw;
        }
        if (!failure)
            continue;
        log::warning("HID health/refresh failed: " + typeAndText(failure));
        co_await warn("hid_health_failed", typeAndText(failure));
        if (host_.transportUsb()) {
            // Awaited apart from the condition: GCC 12 mishandles a frame awaited inside one.
            const bool repaired = co_await _repair_hid(failure, noted);
            if (repaired)
                continue;
        } else {
            co_await host_.markRecovering(failure);
        }
        cancelInput();
        co_return;
    }
}

} // namespace bridge
