#include "BridgeEntry.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "SessionDriver.h"
#include "async/Cancellation.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/this_coro.hpp>

#include <csignal>

namespace bridge {
namespace {

constexpr const char* OrientationUnavailableLine = "IM_ORIENTATION_UNAVAILABLE\r\n";

struct ModeRun {
    int exitCode = 0;
    std::exception_ptr failure;
};

// Runs one mode to its end on a fresh event loop. With `interruptible`, Ctrl+C cancels the mode,
// which then cleans up and ends like any cancelled task.
ModeRun runOnLoop(asio::io_context& loop, asio::awaitable<int> mode, bool interruptible)
{
    ModeRun run;
    asio::cancellation_signal interrupt;
    asio::signal_set interrupts(loop);
    if (interruptible) {
        interrupts.add(SIGINT);
        interrupts.async_wait([&](const std::error_code& error, int) {
            if (!error) {
                log::info("Interrupted; ending the session");
                interrupt.emit(asio::cancellation_type::terminal);
            }
        });
    }
    asio::co_spawn(loop, std::move(mode),
                   asio::bind_cancellation_slot(interrupt.slot(), [&](std::exception_ptr failure, int exitCode) {
                       run.failure = failure;
                       run.exitCode = exitCode;
                       std::error_code ignored;
                       interrupts.cancel(ignored);
                   }));
    loop.run();
    return run;
}

void reportUnexpectedFailure(const std::exception_ptr& failure)
{
    log::error("Unexpected failure: " + failureTypeName(failure) + ": " + failureText(failure));
}

void print(OutputSink& output, const PrintedOutcome& outcome)
{
    if (outcome.line)
        output.write(writeJsonLine(*outcome.line, outcome.style));
}

asio::awaitable<int> printOneShot(asio::awaitable<nlohmann::ordered_json> check, OutputSink& output)
{
    const nlohmann::ordered_json line = co_await std::move(check);
    output.write(writeJsonLine(line, OneShotLineStyle));
    co_return 0;
}

asio::awaitable<int> resolvePeer(BridgeModes& modes, const BridgeOptions& options, const BridgeLimits& limits,
                                 OutputSink& output)
{
    const PrintedOutcome outcome = co_await modes.resolveAirplayPeer(options, limits);
    print(output, outcome);
    co_return outcome.exitCode;
}

asio::awaitable<int> observe(BridgeModes& modes, const BridgeOptions& options, const BridgeStreams& streams,
                             const BridgeLimits& limits)
{
    BridgeChannel channel(co_await asio::this_coro::executor, streams.input, *streams.output, limits);
    co_await modes.observeOrientation(options, channel);
    co_return 0;
}

asio::awaitable<int> wifiSync(BridgeModes& modes, const BridgeOptions& options, const BridgeStreams& streams,
                              const BridgeLimits& limits)
{
    BridgeChannel channel(co_await asio::this_coro::executor, streams.input, *streams.output, limits);
    const bool enabled = co_await modes.enableWifiSync(options, channel);
    co_return enabled ? 0 : 1;
}

asio::awaitable<int> session(BridgeModes& modes, const BridgeOptions& options, const BridgeStreams& streams,
                             const BridgeLimits& limits)
{
    BridgeChannel channel(co_await asio::this_coro::executor, streams.input, *streams.output, limits);
    SessionParameters parameters{options.rateHz, options.udid, options.transport(), options.ddiDir,
                                 options.airplayPeer};
    co_await main_async(parameters, channel, [&modes](const SessionParameters& made, BridgeChannel& used) {
        return modes.makeSession(made, used);
    });
    co_return 0;
}

} // namespace

int run_bridge(const std::vector<std::string>& arguments, BridgeModes& modes, const BridgeStreams& streams,
               const BridgeLimits& limits)
{
    log::useBareMessages(*streams.error);
    BridgeOptions options;
    BridgeMode mode = BridgeMode::Session;
    try {
        options = parseBridgeOptions(arguments);
        mode = chooseBridgeMode(options);
    } catch (const UsageError& error) {
        streams.error->write(bridgeUsageLine() + "UsbTouchBridge: error: " + error.what() + "\n");
        return 2;
    }

    // One thread runs the loop, so asio can leave out its locking between threads.
    asio::io_context loop(1);
    OutputSink& output = *streams.output;
    switch (mode) {
    case BridgeMode::Help:
        output.write(bridgeHelpText());
        return 0;
    case BridgeMode::ResolveAirplayPeer: {
        const ModeRun run = runOnLoop(loop, resolvePeer(modes, options, limits, output), false);
        if (run.failure) {
            reportUnexpectedFailure(run.failure);
            return 1;
        }
        return run.exitCode;
    }
    case BridgeMode::ObserveOrientation: {
        const ModeRun run = runOnLoop(loop, observe(modes, options, streams, limits), false);
        if (run.failure) {
            reportUnexpectedFailure(run.failure);
            output.write(OrientationUnavailableLine);
            return 1;
        }
        return 0;
    }
    case BridgeMode::CheckSetup:
    case BridgeMode::CheckRuntime: {
        auto check = mode == BridgeMode::CheckSetup ? modes.checkSetup(options) : modes.checkRuntime();
        const ModeRun run = runOnLoop(loop, printOneShot(std::move(check), output), false);
        if (run.failure) {
            reportUnexpectedFailure(run.failure);
            return 1;
        }
        return 0;
    }
    case BridgeMode::EnableWifiSync:
    case BridgeMode::Session:
        break;
    }

    log::useTimestampedLines(*streams.error);
    const bool wifi = mode == BridgeMode::EnableWifiSync;
    const ModeRun run = runOnLoop(
        loop, wifi ? wifiSync(modes, options, streams, limits) : session(modes, options, streams, limits), true);
    if (run.failure && isCancellation(run.failure))
        return 0;
    if (run.failure) {
        reportUnexpectedFailure(run.failure);
        // A session reports its failures through events; its exit code stays 0.
        return wifi ? 1 : 0;
    }
    return run.exitCode;
}

} // namespace bridge
