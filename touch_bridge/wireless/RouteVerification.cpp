#include "wireless/RouteVerification.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "async/AsyncEvent.h"
#include "async/Cancellation.h"
#include "async/Race.h"
#include "async/TaskGroup.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <set>
#include <system_error>

namespace bridge::wireless {
namespace {

using Clock = std::chrono::steady_clock;
constexpr char kRouteTimedOut[] = "Wireless route verification timed out.";

struct Verifications {
    explicit Verifications(const asio::any_io_executor& executor, std::size_t count) : allDone(executor), failures(count) {}

    AsyncEvent allDone;
    std::size_t pending = 0;
    std::vector<std::exception_ptr> failures;
    std::vector<bool> finished;
    std::vector<std::unique_ptr<RouteService>> connected;
};

asio::awaitable<void> verifyRoute(const WirelessDiscoveryServices& services, const BridgeLimits& limits,
                                  const std::string& identifier, const Route& route, Verifications& shared,
                                  std::size_t slot)
{
    const auto deadline = Clock::now() + limits.routeVerification;
    try {
        for (int attempt = 1;; ++attempt) {
            auto service = services.makeService(identifier, route.host, route.port);
            const auto remaining = deadline - Clock::now();
            if (remaining <= Clock::duration::zero())
                throw TimeoutError(kRouteTimedOut);
            std::exception_ptr failure;
            try {
                co_await with_timeout(service->connect(false), remaining);
                shared.connected.push_back(std::move(service));
                break;
            } catch (...) {
                failure = std::current_exception();
            }
            try {
                co_await service->close();
            } catch (...) {
                if (isCancellation(std::current_exception()))
                    throw;
            }
            if (attempt > 1 || !isRetryableHandshakeFailure(failure) || deadline - Clock::now() <= limits.routeRetryDelay)
                std::rethrow_exception(failure);
            log::info("Wireless route handshake failed (" + failureTypeName(failure) + "); reopening once.");
            asio::steady_timer pause(co_await asio::this_coro::executor, limits.routeRetryDelay);
            co_await pause.async_wait(asio::use_awaitable);
        }
    } catch (...) {
        shared.failures[slot] = std::current_exception();
    }
    shared.finished[slot] = true;
    if (--shared.pending == 0)
        shared.allDone.set();
}

asio::awaitable<void> closeAll(std::vector<std::unique_ptr<RouteService>>& services)
{
    for (auto& service : services) {
        try {
            co_await service->close();
        } catch (...) {
        }
    }
    services.clear();
}

} // namespace

bool isRetryableHandshakeFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceFailure& device) {
        return device.kind() == DeviceFailureKind::ConnectionTerminated || device.kind() == DeviceFailureKind::ConnectionFailed;
    } catch (const TimeoutError&) {
        return true;
    } catch (const std::system_error&) {
        return true;
    } catch (...) {
        return false;
    }
}

asio::awaitable<std::vector<std::unique_ptr<RouteService>>> get_remote_pairing_tunnel_services(
    const WirelessDiscoveryServices& services, const BridgeLimits& limits, Duration browseTimeout,
    const std::string& identifier, const std::optional<std::string>& peer)
{
    const std::vector<Route> routes = co_await remote_pairing_endpoints(services, limits, browseTimeout, peer);
    if (routes.empty())
        co_return std::vector<std::unique_ptr<RouteService>>{};
    auto executor = co_await asio::this_coro::executor;
    Verifications shared(executor, routes.size());
    shared.finished.assign(routes.size(), false);
    shared.pending = routes.size();
    TaskGroup group(executor);
    std::exception_ptr interrupted;
    try {
        for (std::size_t i = 0; i < routes.size(); ++i)
            group.spawn(verifyRoute(services, limits, identifier, routes[i], shared, i));
        try {
            co_await with_timeout(shared.allDone.wait(), limits.routeVerification);
        } catch (const TimeoutError&) {
        }
        co_await group.close();
    } catch (...) {
        interrupted = std::current_exception();
    }
    if (interrupted) {
        co_await group.close();
        co_await closeAll(shared.connected);
        std::rethrow_exception(interrupted);
    }
    if (!shared.connected.empty())
        co_return std::move(shared.connected);

    std::set<std::string> kinds;
    std::exception_ptr first;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        std::exception_ptr failure = shared.failures[i];
        // A verification that was still running when the budget ended was cancelled: a time-out.
        if (!shared.finished[i] || !failure || isCancellation(failure))
            failure = std::make_exception_ptr(TimeoutError(kRouteTimedOut));
        kinds.insert(failureTypeName(failure));
        if (!first)
            first = failure;
    }
    std::string names;
    for (const auto& kind : kinds)
        names += (names.empty() ? "" : ", ") + kind;
    throw BridgePrerequisiteError("wireless_remote_pairing_failed",
                                  "Found " + std::to_string(routes.size())
                                      + " advertised wireless routes, but none verified for the selected device; "
                                        "handshake failures: "
                                      + names + ". Check LAN reachability and refresh pairing over USB.",
                                  first);
}

} // namespace bridge::wireless
