#include "SessionDriver.h"

#include "BridgeErrors.h"
#include "BridgeEvents.h"
#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "async/CleanupScope.h"
#include "async/Race.h"

#include <asio/this_coro.hpp>

namespace bridge {
namespace {

bool isUserActionRequired(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BridgeUserActionRequired&) {
        return true;
    } catch (...) {
        return false;
    }
}

asio::awaitable<void> report(BridgeChannel& channel, const std::exception_ptr& outcome, std::string_view udid)
{
    if (isUserActionRequired(outcome)) {
        co_await channel.emit(userActionRequiredEvent(outcome));
        co_return;
    }
    log::error("Session failed: " + failureTypeName(outcome) + ": " + failureText(outcome));
    co_await channel.emit(errorEvent(outcome, udid));
    co_await channel.emit(bareStatusEvent("terminated"));
}

asio::awaitable<void> writeCheckpoint(BridgeChannel& channel, BridgeSession& session)
{
    std::optional<nlohmann::ordered_json> state;
    try {
        state = session.exitCheckpoint();
    } catch (const std::exception& error) {
        log::warning(std::string("Capture mux checkpoint was not exported: ") + error.what());
        co_return;
    }
    if (!state)
        co_return;
    try {
        co_await channel.emit(captureMuxCheckpointEvent(*state));
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        log::warning("Capture mux checkpoint was not written");
    }
}

} // namespace

asio::awaitable<void> main_async(const SessionParameters& parameters, BridgeChannel& channel,
                                 const SessionFactory& makeSession)
{
    std::unique_ptr<BridgeSession> session = makeSession(parameters, channel);
    session->setAirplayPeer(parameters.airplayPeer);
    const std::string udid = parameters.udid.value_or("");

    // The race ends the task that is still running and waits for both.
    std::exception_ptr outcome;
    try {
        co_await race(session->connect(), channel.wait_for_disconnect());
    } catch (...) {
        outcome = std::current_exception();
    }

    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    std::exception_ptr reportFailure;
    if (outcome && !isCancellation(outcome)) {
        try {
            co_await scope.finish(report(channel, outcome, udid));
        } catch (...) {
            reportFailure = std::current_exception();
        }
    }
    channel.close();
    log::info("Session ended; cleaning up");
    co_await scope.finish(session->cleanup());
    log::info(scope.cancelled() ? "Session cleanup finished after a cancellation" : "Session cleanup finished");
    co_await scope.finish(writeCheckpoint(channel, *session));
    if (reportFailure)
        std::rethrow_exception(reportFailure);
    scope.leave();
    if (isCancellation(outcome))
        std::rethrow_exception(outcome);
}

} // namespace bridge
