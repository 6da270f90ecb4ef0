#include "wda/WdaUsbBackend.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "async/CleanupScope.h"
#include "async/Race.h"
#include "ddi/ImageMounterClient.h"
#include "oneshot/DeveloperModeQueries.h"
#include "wda/InstallationProxyClient.h"
#include "wda/LockdownXcTestRun.h"
#include "wda/RunnerSearch.h"
#include "wda/RunnerSettings.h"
#include "wda/WdaEvents.h"
#include "wda/WdaIdentity.h"
#include "wda/WdaUsbError.h"

#include <asio/steady_timer.hpp>

#include <algorithm>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge::wda {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr char kDeveloperImageType[] = "Developer";

asio::awaitable<void> pause(BridgeLimits::Duration duration)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

// WebDriver's failure: a "value" object whose "error" is present and true-valued.
bool carriesError(const Json& answer)
{
    const auto value = answer.find("value");
    if (value == answer.end() || !value->is_object())
        return false;
    const auto error = value->find("error");
    if (error == value->end() || error->is_null())
        return false;
    if (error->is_boolean())
        return error->get<bool>();
    if (error->is_string())
        return !error->get_ref<const std::string&>().empty();
    if (error->is_number())
        return error->get<double>() != 0;
    return !error->empty();
}

OrderedJson sessionBody()
{
    OrderedJson capabilities;
    capabilities["alwaysMatch"] = OrderedJson::object();
    OrderedJson body;
    body["capabilities"] = std::move(capabilities);
    return body;
}

std::optional<std::string> sessionIdOf(const Json& answer)
{
    auto text = [](const Json& holder) -> std::optional<std::string> {
        const auto id = holder.find("sessionId");
        if (id == holder.end() || !id->is_string())
            return std::nullopt;
        return id->get<std::string>();
    };
    if (auto id = text(answer))
        return id;
    if (const auto value = answer.find("value"); value != answer.end() && value->is_object())
        return text(*value);
    return std::nullopt;
}

} // namespace

std::shared_ptr<WdaEnvironment> systemWdaEnvironment()
{
    auto environment = std::make_shared<WdaEnvironment>();
    environment->settingsFile = defaultRunnerSettingsFile();
    environment->xctest = lockdownXcTestStarter();
    return environment;
}

WdaUsbBackend::WdaUsbBackend(BridgeChannel& channel, BridgeLockdownClient& lockdown, std::string udid,
                             TouchDecoder touchDecoder, ButtonDecoder buttonDecoder,
                             std::shared_ptr<const WdaEnvironment> environment)
    : channel_(channel), lockdown_(lockdown), udid_(std::move(udid)), touchDecoder_(std::move(touchDecoder)),
      buttonDecoder_(std::move(buttonDecoder)), environment_(std::move(environment)), limits_(environment_->limits),
      runner_(lockdown.origin().deviceId), requestLock_(channel.executor()), runnerTasks_(channel.executor()),
      runnerEnded_(channel.executor())
{
    if (identity(udid_).empty() || identity(udid_) != identity(lockdown.udid()))
        throw wdaError(WdaFault::IdentityMismatch);
}

WdaUsbBackend::~WdaUsbBackend() = default;

asio::awaitable<Json> WdaUsbBackend::request(std::string method, std::string path, std::optional<OrderedJson> body,
                                             Duration timeout)
{
    auto guard = co_await requestLock_.lock();
    // The limit counts from when this request holds the lock, not from when it queued.
    Json answer = co_await with_timeout(runner_.request(std::move(method), std::move(path), std::move(body)), timeout);
    if (carriesError(answer))
        throw wdaError(WdaFault::CommandFailed);
    co_return answer;
}

asio::awaitable<Json> WdaUsbBackend::request(std::string method, std::string path, std::optional<OrderedJson> body)
{
    co_return co_await request(std::move(method), std::move(path), std::move(body), limits_.wdaRequest);
}

asio::awaitable<Json> WdaUsbBackend::status()
{
    co_return co_await request("GET", "/status", std::nullopt, limits_.wdaStatus);
}

asio::awaitable<bool> WdaUsbBackend::answers()
{
    try {
        co_await status();
        co_return true;
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
    }
    co_return false;
}

asio::awaitable<std::string> WdaUsbBackend::find_runner()
{
    const std::optional<std::string> setting = runnerSetting(environment_->settingsFile, udid_);
    const ApplicationList applications = co_await installedApplications(lockdown_);
    co_return chooseRunner(applications, setting);
}

asio::awaitable<void> WdaUsbBackend::requireDeveloperMode()
{
    const bool enabled = co_await with_timeout(get_developer_mode_enabled(lockdown_), limits_.ddiInventory);
    if (!enabled)
        throw wdaError(WdaFault::DeveloperModeRequired);
}

asio::awaitable<void> WdaUsbBackend::requireDeveloperImage()
{
    auto lookup = [this]() -> asio::awaitable<bool> {
        ddi::ImageMounterClient mounter(co_await lockdown_.start_lockdown_service(ddi::kImageMounterService));
        std::vector<std::string> signatures;
        std::exception_ptr failure;
        try {
            signatures = co_await mounter.lookup_image(kDeveloperImageType);
        } catch (...) {
            failure = std::current_exception();
        }
        mounter.connection().abort();
        if (failure)
            std::rethrow_exception(failure);
        co_return !signatures.empty();
    };
    const bool mounted = co_await with_timeout(lookup(), limits_.ddiInventory);
    if (!mounted)
        throw wdaError(WdaFault::DeveloperImageRequired);
}

asio::awaitable<void> WdaUsbBackend::runnerTask(std::shared_ptr<XcTestRun> run)
{
    try {
        co_await run->run();
    } catch (...) {
        runnerFailure_ = std::current_exception();
    }
    runnerEnded_.set();
    if (runnerFailure_ && isCancellation(runnerFailure_))
        std::rethrow_exception(runnerFailure_);
}

asio::awaitable<void> WdaUsbBackend::waitRunnerEnd()
{
    co_await runnerEnded_.wait();
    if (runnerFailure_)
        std::rethrow_exception(runnerFailure_);
}

asio::awaitable<void> WdaUsbBackend::pollUntilReady()
{
    for (;;) {
        const bool up = co_await answers();
        if (up)
            co_return;
        co_await pause(limits_.wdaReadinessPoll);
    }
}

asio::awaitable<void> WdaUsbBackend::startRunner(const std::string& bundleId)
{
    co_await channel_.emit(startingStatus());
    try {
        std::unique_ptr<XcTestRun> run =
            co_await with_timeout(environment_->xctest(lockdown_, bundleId), limits_.wdaConfigure);
        ownsRunner_ = true;
        runnerTasks_.spawn(runnerTask(std::shared_ptr<XcTestRun>(std::move(run))));
        std::variant<std::monostate, std::monostate> first;
        try {
            first = co_await with_timeout(race(pollUntilReady(), waitRunnerEnd()), limits_.wdaReadiness);
        } catch (const TimeoutError&) {
            throw BridgeFailure("TimeoutError", "WDA did not start within 45 seconds");
        }
        if (first.index() == 1)
            throw BridgeFailure("RuntimeError", "XCTest runner exited before readiness");
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        throw wdaError(WdaFault::LaunchFailed, std::current_exception());
    }
}

asio::awaitable<void> WdaUsbBackend::openSession()
{
    const Json answer = co_await request("POST", "/session", sessionBody());
    const std::optional<std::string> id = sessionIdOf(answer);
    // The id goes into request paths: a '/' would leave the session's path, and a space, a
    // control character, '?' or '#' would change the request line or the path itself.
    const auto unfit = [](unsigned char c) { return c <= 0x20 || c == 0x7F || c == '/' || c == '?' || c == '#'; };
    if (!id || id->empty() || std::any_of(id->begin(), id->end(), unfit))
        throw wdaError(WdaFault::SessionFailed);
    sessionId_ = *id;
}

asio::awaitable<void> WdaUsbBackend::prepare()
{
    co_await requireDeveloperMode();
    const bool running = co_await answers();
    if (!running) {
        std::string bundleId;
        try {
            bundleId = co_await with_timeout(find_runner(), limits_.wdaFindRunner);
        } catch (const TimeoutError&) {
            throw BridgeFailure("TimeoutError", "Finding the WDA runner timed out", std::current_exception());
        }
        co_await requireDeveloperImage();
        co_await startRunner(bundleId);
    }
    co_await openSession();
}

asio::awaitable<void> WdaUsbBackend::health_loop()
{
    for (;;) {
        co_await pause(limits_.wdaHealthInterval);
        co_await status();
    }
}

asio::awaitable<void> WdaUsbBackend::serve()
{
    auto runnerWatch = [this]() -> asio::awaitable<void> {
        std::exception_ptr failure;
        try {
            co_await waitRunnerEnd();
        } catch (...) {
            failure = std::current_exception();
            if (isCancellation(failure))
                throw;
        }
        throw wdaError(WdaFault::RunnerStopped, failure);
    };
    auto background = [this, runnerWatch]() -> asio::awaitable<void> {
        co_await race(health_loop(), runnerWatch());
    };
    co_await race(input_loop(), background());
}

asio::awaitable<void> WdaUsbBackend::finish()
{
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    gesture_.reset();
    if (sessionId_) {
        auto remove = [this]() -> asio::awaitable<void> {
            try {
                co_await request("DELETE", "/session/" + *sessionId_, std::nullopt, limits_.wdaStatus);
            } catch (...) {
                if (isCancellation(std::current_exception()))
                    throw;
            }
        };
        co_await scope.finish(remove());
    }
    if (ownsRunner_)
        co_await scope.finish(runnerTasks_.close());
    scope.leave();
}

asio::awaitable<void> WdaUsbBackend::run()
{
    std::exception_ptr failure;
    try {
        co_await prepare();
        co_await channel_.emit(readyEvent(udid_));
        co_await serve();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await finish();
    if (!failure)
        co_return;
    if (isCancellation(failure))
        std::rethrow_exception(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const WdaUsbError&) {
        throw;
    } catch (...) {
        throw wdaError(WdaFault::ConnectionFailed, failure);
    }
}

std::string WdaUsbBackend::sessionPath(const std::string& tail) const
{
    return "/session/" + sessionId_.value_or("") + tail;
}

} // namespace bridge::wda
