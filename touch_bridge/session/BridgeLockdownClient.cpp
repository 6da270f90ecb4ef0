#include "session/BridgeLockdownClient.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "async/Race.h"
#include "services/UsbmuxdConnection.h"
#include "session/OwnedLockdownCleanup.h"

#include <fmt/format.h>

namespace bridge {

asio::awaitable<void> _close_owned_lockdown_service(services::ServiceConnection& connection,
                                                    TouchSessionLimits::Duration limit)
{
    std::exception_ptr cancellation;
    try {
        co_await with_timeout(connection.close(), limit);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            cancellation = std::current_exception();
        else
            log::warning(fmt::format("Lockdown service cleanup failed: {}", failureTypeName(std::current_exception())));
    }
    connection.abort();
    if (cancellation)
        std::rethrow_exception(cancellation);
}

asio::awaitable<void> OwnedLockdownServices::close()
{
    co_await _close_owned_lockdown_service(*connection_, limits_.lockdownCleanup);
}

asio::awaitable<void> OwnedLockdownServices::_handle_autopair(bool autopair, std::optional<Duration> timeout,
                                                              std::optional<std::string> privateKey)
{
    pairRecord_ = co_await fetch_pair_record();
    _had_saved_pair_record = pairRecord_.has_value();
    co_await LockdownClient::_handle_autopair(autopair && !_had_saved_pair_record, timeout, std::move(privateKey));
}

asio::awaitable<std::unique_ptr<services::ServiceConnection>>
OwnedLockdownServices::start_lockdown_service(const std::string& name, bool escrow_bag)
{
    const services::ServiceAttributes attributes = co_await start_service_attributes(name, escrow_bag);
    auto daemon = co_await services::UsbmuxdConnection::open();
    std::unique_ptr<services::ServiceConnection> service;
    std::exception_ptr failure;
    try {
        service = co_await daemon->connect(origin_.deviceId, attributes.port);
        if (attributes.enableServiceSsl) {
            if (!pairRecord_)
                throw DeviceFailure(DeviceFailureKind::NotPaired, "service " + name + " needs TLS and no pairing is held");
            co_await service->startTls(*pairRecord_);
        }
        co_return service;
    } catch (...) {
        failure = std::current_exception();
    }
    daemon->close();
    if (service)
        co_await closeAfterFailure(*service, limits_.lockdownCleanup);
    std::rethrow_exception(failure);
}

} // namespace bridge
