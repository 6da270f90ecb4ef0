#include "oneshot/OrientationObserver.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "async/Race.h"
#include "oneshot/DeveloperModeQueries.h"
#include "session/CaptureMuxEnvironment.h"
#include "session/LockdownConnect.h"
#include "session/TouchSession.h"

#include "platform/environment.h"
#include "transport/UsbmuxEndpoint.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

// GCC 12 takes the frames of the longer coroutines here for a mismatched new and delete, though
// asio allocates and frees them through its own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {
namespace {

constexpr char UnavailableLine[] = "IM_ORIENTATION_UNAVAILABLE\r\n";

struct Observation {
    std::unique_ptr<BridgeLockdownClient> lockdown;
    std::unique_ptr<services::ServiceConnection> springBoard;
};

[[noreturn]] void fail(const std::string& message)
{
    throw BridgeFailure("OrientationObserverError", message);
}

// Built outside the coroutine: GCC 12 cannot keep a braced list of literals in a coroutine frame.
plist::Value orientationRequest()
{
    plist::Value::DictionaryType request;
    request.emplace("command", plist::Value("getInterfaceOrientation"));
    return plist::Value(std::move(request));
}

asio::awaitable<std::int64_t> queryOrientation(services::ServiceConnection& springBoard)
{
    co_await springBoard.sendPlist(orientationRequest());
    const plist::Value reply = co_await springBoard.receivePlist();
    co_return orientationFromReply(reply);
}

asio::awaitable<void> idleUntilCancelled()
{
    asio::steady_timer idle(co_await asio::this_coro::executor);
    idle.expires_at(asio::steady_timer::time_point::max());
    co_await idle.async_wait(asio::use_awaitable);
}

asio::awaitable<void> sample(BridgeChannel& ipc, Observation& observation, const std::string& port,
                             const OrientationObserverLimits& limits)
{
    observation.springBoard = co_await observation.lockdown->start_lockdown_service(std::string(kSpringBoardService));
    co_await ipc.writeLine("IM_MUX " + port + "\r\n");
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (;;) {
        const std::int64_t orientation = co_await with_timeout(queryOrientation(*observation.springBoard), limits.query);
        if (orientation < 1 || orientation > 4)
            fail("unknown SpringBoard interface orientation");
        co_await ipc.writeLine("IM_ORIENTATION " + std::to_string(orientation) + "\r\n");
        pause.expires_after(limits.samplePause);
        co_await pause.async_wait(asio::use_awaitable);
    }
}

asio::awaitable<void> observe(BridgeChannel& ipc, TouchSession& session, Observation& observation,
                              const std::string& udid, const OrientationObserverLimits& limits)
{
    co_await session._start_capture_mux(1);
    const std::optional<std::string> address =
        capture_mux_address(platform::env::get(transport::UsbmuxdSocketAddressVariable));
    if (!address)
        fail("capture usbmux is unavailable");
    observation.lockdown =
        co_await with_timeout(create_using_usbmux(udid, "USB", false, std::nullopt, limits.session), limits.lockdown);
    if (!udid_matches(observation.lockdown->udid(), udid))
        fail("orientation device identity mismatch");

    std::exception_ptr failure;
    try {
        co_await sample(ipc, observation, address->substr(address->rfind(':') + 1), limits);
    } catch (...) {
        failure = std::current_exception();
    }
    if (isCancellation(failure))
        std::rethrow_exception(failure);
    log::warning("Orientation unavailable: " + failureSummary(failure));
    co_await ipc.writeLine(std::string_view(UnavailableLine));
    co_await idleUntilCancelled();
}

// Frames are read and dropped; the end of the input returns, a bad frame throws.
asio::awaitable<void> drainInput(BridgeChannel& ipc)
{
    for (;;) {
        const std::optional<nlohmann::json> frame = co_await ipc.read_message();
        if (!frame)
            co_return;
    }
}

asio::awaitable<void> closeQuietly(services::ServiceConnection& connection, TouchSessionLimits::Duration limit)
{
    try {
        co_await _close_owned_lockdown_service(connection, limit);
    } catch (...) {
        // Errors of the close are ignored.
    }
}

} // namespace

asio::awaitable<void> observe_orientation(BridgeChannel& ipc, const std::string& udid,
                                          std::shared_ptr<CaptureMuxLayer> captureMux,
                                          const OrientationObserverLimits& limits)
{
    TouchSessionDependencies dependencies;
    dependencies.captureMux = std::move(captureMux);
    dependencies.limits = limits.session;
    TouchSession session(ipc, 120, udid, "usb", std::nullopt, std::move(dependencies));
    Observation observation;
    std::exception_ptr failure;
    try {
        co_await race(observe(ipc, session, observation, udid, limits), drainInput(ipc));
    } catch (...) {
        failure = std::current_exception();
    }
    if (observation.springBoard)
        co_await closeQuietly(*observation.springBoard, limits.session.lockdownCleanup);
    if (observation.lockdown)
        co_await closeQuietly(observation.lockdown->connection(), limits.session.lockdownCleanup);
    co_await session._close_capture_mux();
    ipc.close();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace bridge
