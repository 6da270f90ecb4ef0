#include "oneshot/WifiSync.h"

#include "BridgeErrors.h"
#include "BridgeEvents.h"
#include "async/Cancellation.h"
#include "oneshot/DeveloperModeQueries.h"
#include "session/LockdownConnect.h"

namespace bridge {
namespace {

asio::awaitable<bool> enable(BridgeLockdownClient& lockdown)
{
    const bool before = co_await get_wifi_sync_enabled(lockdown);
    if (!before) {
        const std::optional<std::string> domain = std::string(kWirelessLockdownDomain);
        co_await lockdown.set_value(domain, std::string(kWifiSyncKey), plist::Value(true));
    }
    const bool after = co_await get_wifi_sync_enabled(lockdown);
    if (!after)
        throw BridgeFailure("WifiSyncError", "device rejected EnableWifiConnections=true");
    co_return !before;
}

} // namespace

asio::awaitable<bool> enable_wifi_sync_async(BridgeChannel& ipc, const std::optional<std::string>& udid,
                                             const TouchSessionLimits& limits)
{
    co_await ipc.emit(bareStatusEvent("enabling_wifi_sync"));
    std::unique_ptr<BridgeLockdownClient> lockdown;
    std::exception_ptr failure;
    nlohmann::ordered_json enabled;
    try {
        lockdown = co_await create_lockdown_with_retry(ipc, udid, "USB", limits);
        const bool changed = co_await enable(*lockdown);
        enabled["event"] = "wifi_sync_enabled";
        enabled["udid"] = lockdown->udid();
        enabled["changed"] = changed;
    } catch (...) {
        failure = std::current_exception();
    }
    if (lockdown) {
        try {
            co_await lockdown->close();
        } catch (...) {
            if (isCancellation(std::current_exception()) && !failure)
                failure = std::current_exception();
        }
    }
    if (failure && isCancellation(failure))
        std::rethrow_exception(failure);
    if (failure) {
        co_await ipc.emit(briefErrorEvent(failure));
        co_return false;
    }
    co_await ipc.emit(enabled);
    co_return true;
}

} // namespace bridge
