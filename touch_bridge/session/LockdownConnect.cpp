#include "session/LockdownConnect.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "async/Race.h"
#include "protocol/BridgeText.h"
#include "services/UsbmuxdConnection.h"
#include "session/CaptureMuxEnvironment.h"
#include "session/OwnedLockdownCleanup.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <system_error>

namespace bridge {
namespace {

constexpr std::size_t SummaryCodePoints = 180;

std::unique_ptr<BridgeLockdownClient> makeClient(std::unique_ptr<services::ServiceConnection> connection,
                                                 services::LockdownOrigin origin, bool plistDaemon,
                                                 const TouchSessionLimits& limits)
{
    if (plistDaemon)
        return std::make_unique<BridgePlistUsbmuxLockdownClient>(std::move(connection), std::move(origin), limits);
    return std::make_unique<BridgeUsbmuxLockdownClient>(std::move(connection), std::move(origin), limits);
}

nlohmann::ordered_json warning(std::string_view code, const std::string& message)
{
    nlohmann::ordered_json event;
    event["event"] = "warning";
    event["code"] = code;
    event["message"] = message;
    return event;
}

} // namespace

bool isTimeoutFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TimeoutError&) {
        return true;
    } catch (const std::system_error& error) {
        return error.code() == std::errc::timed_out || error.code() == asio::error::timed_out;
    } catch (...) {
        return false;
    }
}

bool isConnectionFailure(const std::exception_ptr& failure)
{
    if (isCancellation(failure))
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceFailure& error) {
        switch (error.kind()) {
        case DeviceFailureKind::BadDevice:
        case DeviceFailureKind::ConnectionFailed:
        case DeviceFailureKind::ConnectionTerminated:
        case DeviceFailureKind::MuxProtocol:
        case DeviceFailureKind::UsbmuxUnavailable: return true;
        default: return false;
        }
    } catch (const TimeoutError&) {
        return true;
    } catch (const std::system_error&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isDeviceNotFound(const std::exception_ptr& failure)
{
    return isDeviceFailureOf(failure, DeviceFailureKind::DeviceNotFound);
}

bool isRetryableLockdownFailure(const std::exception_ptr& failure)
{
    return isConnectionFailure(failure) || isDeviceNotFound(failure);
}

std::string failureSummary(const std::exception_ptr& failure)
{
    return failureTypeName(failure) + ": " + cutCodePoints(failureText(failure), SummaryCodePoints);
}

asio::awaitable<std::unique_ptr<BridgeLockdownClient>>
create_using_usbmux(const std::optional<std::string>& serial, const std::string& connection_type, bool autopair,
                    std::optional<TouchSessionLimits::Duration> pair_timeout, const TouchSessionLimits& limits)
{
    auto daemon = co_await services::UsbmuxdConnection::open();
    const std::vector<transport::UsbmuxDevice> devices = co_await daemon->listDevices();
    const transport::UsbmuxDevice* device = nullptr;
    for (const transport::UsbmuxDevice& candidate : devices) {
        if (candidate.connectionType == connection_type && (!serial || udid_matches(candidate.serialNumber, *serial))) {
            device = &candidate;
            break;
        }
    }
    if (device == nullptr)
        throw DeviceFailure(DeviceFailureKind::DeviceNotFound,
                            "usbmux lists no such device on its " + connection_type + " connection");
    daemon->close();
    auto reached = co_await services::UsbmuxdConnection::open();
    std::unique_ptr<services::ServiceConnection> connection =
        co_await reached->connect(device->deviceId, services::LockdownServicePort);
    services::LockdownOrigin origin{device->serialNumber.empty() && serial ? *serial : device->serialNumber,
                                    device->deviceId, kDefaultSystemBuid};

    std::unique_ptr<BridgeLockdownClient> client;
    std::exception_ptr failure;
    try {
        auto control = co_await services::UsbmuxdConnection::open();
        const std::optional<std::string> buid = co_await control->readBuid();
        control->close();
        if (buid)
            origin.systemBuid = *buid;
        client = makeClient(std::move(connection), std::move(origin), buid.has_value(), limits);
        co_await client->establish(autopair, pair_timeout);
        co_return client;
    } catch (...) {
        failure = std::current_exception();
    }
    services::ServiceConnection& owned = client ? client->connection() : *connection;
    co_await closeAfterFailure(owned, limits.lockdownCleanup);
    std::rethrow_exception(failure);
}

asio::awaitable<std::unique_ptr<BridgeLockdownClient>>
create_lockdown_with_retry(BridgeChannel& ipc, const std::optional<std::string>& udid,
                           const std::string& connection_type, const TouchSessionLimits& limits)
{
    const auto attempts = [&]() -> asio::awaitable<std::unique_ptr<BridgeLockdownClient>> {
        const int retries = limits.lockdownConnectAttempts - 1;
        for (int attempt = 1;; ++attempt) {
            std::exception_ptr failure;
            try {
                co_return co_await create_using_usbmux(udid, connection_type, false, std::nullopt, limits);
            } catch (...) {
                failure = std::current_exception();
            }
            if (attempt >= limits.lockdownConnectAttempts || !isRetryableLockdownFailure(failure))
                std::rethrow_exception(failure);
            co_await ipc.emit(warning("lockdown_retry", failureSummary(failure) + "; retrying Lockdown "
                                                            + std::to_string(attempt) + "/" + std::to_string(retries)));
            asio::steady_timer pause(co_await asio::this_coro::executor, limits.lockdownRetryDelay * attempt);
            co_await pause.async_wait(asio::use_awaitable);
        }
    };
    std::exception_ptr failure;
    try {
        co_return co_await with_timeout(attempts(), limits.lockdownConnectBudget);
    } catch (...) {
        failure = std::current_exception();
    }
    if (isTimeoutFailure(failure))
        throw BridgePrerequisiteError("apple_device_connection_timeout",
                                      "Connecting to the selected Apple device timed out.", failure);
    std::rethrow_exception(failure);
}

std::string lockdown_value_or_unknown(const BridgeLockdownClient& lockdown, const std::string& key)
{
    const plist::Value values = lockdown.allValues();
    const plist::Value* value = values.find(key);
    if (value == nullptr || value->kind() != plist::Value::String || value->text().empty())
        return "unknown";
    return value->text();
}

} // namespace bridge
