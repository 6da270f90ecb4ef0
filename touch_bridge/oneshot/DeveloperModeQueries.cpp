#include "oneshot/DeveloperModeQueries.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"

#include <string_view>

namespace bridge {
namespace {

constexpr std::string_view MissingValueError = "MissingValue";

bool truthy(const plist::Value& value)
{
    switch (value.kind()) {
    case plist::Value::Boolean: return value.boolean();
    case plist::Value::Integer: return value.integer() != 0;
    default: return false;
    }
}

bool isMissingValue(const BridgeFailure& failure)
{
    return std::string_view(failure.what()).ends_with(MissingValueError);
}

// Built outside the coroutine: GCC 12 cannot keep a braced list of literals in a coroutine frame.
plist::Value revealRequest()
{
    plist::Value::DictionaryType request;
    request.emplace("action", plist::Value(0));
    return plist::Value(std::move(request));
}

} // namespace

bool revealReplySucceeded(const plist::Value& reply)
{
    const plist::Value* answer = reply.find("success");
    return answer != nullptr && answer->kind() == plist::Value::Boolean && answer->boolean();
}

std::int64_t orientationFromReply(const plist::Value& reply)
{
    const plist::Value* orientation = reply.find("interfaceOrientation");
    return orientation == nullptr ? 0 : orientation->integerOr(0);
}

asio::awaitable<bool> get_developer_mode_enabled(BridgeLockdownClient& lockdown)
{
    const std::optional<std::string> domain = std::string(kAmfiDomain);
    const std::optional<std::string> key = std::string("DeveloperModeStatus");
    const plist::Value status = co_await lockdown.get_value(domain, key);
    co_return truthy(status);
}

asio::awaitable<bool> get_wifi_sync_enabled(BridgeLockdownClient& lockdown)
{
    // A phone that never had Wi-Fi sync answers without a value or with MissingValue.
    plist::Value value;
    try {
        const std::optional<std::string> domain = std::string(kWirelessLockdownDomain);
        const std::optional<std::string> key = std::string(kWifiSyncKey);
        value = co_await lockdown.get_value(domain, key);
    } catch (const BridgeFailure& failure) {
        if (failure.typeName() != "LockdownError" || !isMissingValue(failure))
            throw;
    }
    co_return truthy(value);
}

asio::awaitable<bool> reveal_developer_mode(BridgeLockdownClient& lockdown, TouchSessionLimits::Duration closeLimit)
{
    std::unique_ptr<services::ServiceConnection> service = co_await lockdown.start_lockdown_service(std::string(kAmfiLockdownService));
    bool success = false;
    std::exception_ptr failure;
    try {
        co_await service->sendPlist(revealRequest());
        const plist::Value reply = co_await service->receivePlist();
        success = revealReplySucceeded(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await _close_owned_lockdown_service(*service, closeLimit);
    if (failure)
        std::rethrow_exception(failure);
    co_return success;
}

} // namespace bridge
