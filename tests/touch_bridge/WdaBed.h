#pragma once
// The WebDriverAgent backend against the simulated phone: its installation proxy, image mounter
// and the stand-in runner on port 8100, a stand-in XCTest start that brings the runner up, and
// the waits shrunk twentyfold.
#include "LockdownBed.h"

#include "protocol/BridgeFrameCodec.h"
#include "protocol/BridgeInputFrames.h"
#include "session/LockdownConnect.h"
#include "sim/wda/SimInstallationProxy.h"
#include "sim/wda/SimWdaRunner.h"
#include "sim/wda/SimXcTest.h"
#include "wda/LockdownXcTestRun.h"
#include "wda/WdaUsbBackend.h"
#include "wda/WdaUsbError.h"

#include <asio/steady_timer.hpp>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

// The XCTest run: the runner answers from its start until it has run for `runFor` (forever when
// zero); with `answers` false it exits at once without answering.
class StandInXcTestRun final : public bridge::wda::XcTestRun {
public:
    StandInXcTestRun(std::shared_ptr<sim::SimWdaRunnerState> runner, bool answers, std::chrono::milliseconds runFor)
        : runner_(std::move(runner)), answers_(answers), runFor_(runFor)
    {
    }

    asio::awaitable<void> run() override
    {
        if (!answers_)
            co_return;
        runner_->setRunning(true);
        const auto started = std::chrono::steady_clock::now();
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (runFor_.count() == 0 || std::chrono::steady_clock::now() - started < runFor_) {
            timer.expires_after(std::chrono::milliseconds(10));
            co_await timer.async_wait(asio::use_awaitable);
        }
        runner_->setRunning(false);
    }

private:
    std::shared_ptr<sim::SimWdaRunnerState> runner_;
    bool answers_;
    std::chrono::milliseconds runFor_;
};

struct WdaBed {
    WdaBed()
    {
        environment->limits = bridge::BridgeLimits{}.scaled(0.05);
        // Judged by the frames' own stamps, which the tests set: these two keep their size.
        environment->limits.wdaStaleLift = std::chrono::seconds(3);
        environment->limits.wdaGestureLength = std::chrono::seconds(10);
        environment->settingsFile = bed.folder / "wda_devices.json";
        environment->xctest = [this](bridge::BridgeLockdownClient&, const std::string& bundleId)
            -> asio::awaitable<std::unique_ptr<bridge::wda::XcTestRun>> {
            startedBundles.push_back(bundleId);
            co_return std::make_unique<StandInXcTestRun>(runner, runnerAnswersAfterStart, runnerRunsFor);
        };
        phone.udid = kBedUdid;
    }

    void writeSettings(const std::string& text) const { std::ofstream(environment->settingsFile) << text; }
    // The runner is not up: the backend must search it and start it.
    void runnerDown()
    {
        runner->running = false;
        std::lock_guard guard(phone.developerImage->lock);
        phone.developerImage->mounted = true;
        phone.developerImage->mountedType = "Developer";
    }
    // The runner is down and started the program's own way: testmanagerd and process control.
    void startThroughXcTest(sim::SimXcTestState::Launch launch = sim::SimXcTestState::Launch::Ready)
    {
        runnerDown();
        xctest = std::make_shared<sim::SimXcTestState>();
        xctest->launch = launch;
        environment->xctest = bridge::wda::lockdownXcTestStarter();
    }
    void feed(const nlohmann::json& frame) { bed.input->feed(bridge::encodeFrame(frame)); }

    // Publishes the phone, opens its lockdown and runs the backend to its end. With
    // `closeInput` the input ends after the frames fed so far.
    LoopOutcome run(bool closeInput = true, std::string udid = kBedUdid,
                    std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        sim::addWdaRunner(phone, runner);
        sim::addInstallationProxy(phone, applications, installationProxySilent);
        if (xctest)
            sim::addXcTestServices(phone, xctest, runner);
        bed.usbmuxd.addPhone(phone);
        if (closeInput)
            bed.input->finish();
        return bed.run(
            [this, udid](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
                auto lockdown = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB", true,
                                                                     std::chrono::seconds(5));
                std::exception_ptr failure;
                try {
                    bridge::wda::WdaUsbBackend backend(channel, *lockdown, udid, bridge::decodeTouchBatch,
                                                       bridge::decodeButtonEvent, environment);
                    co_await backend.run();
                } catch (...) {
                    failure = std::current_exception();
                }
                co_await lockdown->close();
                if (failure)
                    std::rethrow_exception(failure);
            },
            limit);
    }

    // Pairs the published phone once, as its owner would have, so that usbmuxd holds the record a
    // program started later opens its lockdown session with.
    LoopOutcome pairOnce()
    {
        return bed.run(
            [](bridge::BridgeChannel&) -> asio::awaitable<void> {
                auto lockdown = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB", true,
                                                                     std::chrono::seconds(5));
                co_await lockdown->close();
            },
            std::chrono::seconds(30));
    }

    std::vector<nlohmann::json> events() const { return bed.output.events(); }

    LockdownBed bed;
    std::shared_ptr<sim::SimWdaRunnerState> runner = std::make_shared<sim::SimWdaRunnerState>();
    sim::SimulatedPhone phone;
    std::vector<sim::SimApplication> applications{sim::plainApplication(), sim::runnerApplication()};
    std::shared_ptr<bridge::wda::WdaEnvironment> environment = std::make_shared<bridge::wda::WdaEnvironment>();
    bool installationProxySilent = false;
    bool runnerAnswersAfterStart = true;
    std::chrono::milliseconds runnerRunsFor{0};
    std::vector<std::string> startedBundles;
    std::shared_ptr<sim::SimXcTestState> xctest;
};

// "code: message" of the backend's failure; empty when it ended normally.
inline std::string wdaFailure(const LoopOutcome& outcome)
{
    if (!outcome.failure)
        return "";
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const bridge::wda::WdaUsbError& error) {
        return error.code() + ": " + error.what();
    } catch (const std::exception& error) {
        return std::string("not a WdaUsbError: ") + error.what();
    }
}

inline std::int64_t wallNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A one-finger frame of generation 1.
inline nlohmann::json touchFrame(std::uint64_t seq, const char* action, double x, double y,
                                 std::optional<std::int64_t> stampNs = std::nullopt)
{
    nlohmann::json frame{{"schema", "tavrin.touch.v2"},
                         {"kind", "touch_batch"},
                         {"generation", 1},
                         {"seq", seq},
                         {"points", {{{"pointerId", 0}, {"action", action}, {"normalizedX", x}, {"normalizedY", y}}}}};
    if (stampNs)
        frame["timestampNs"] = *stampNs;
    return frame;
}

inline nlohmann::json buttonFrame(std::uint64_t seq, int page, int usage, const char* state)
{
    return {{"schema", "tavrin.touch.v2"}, {"kind", "button_event"}, {"generation", 1}, {"seq", seq},
            {"usagePage", page},           {"usageCode", usage},        {"state", state}};
}

inline nlohmann::json pasteFrame(std::uint64_t seq, const std::string& text, const std::string& requestId)
{
    return {{"schema", "tavrin.clipboard.rpc.v1"}, {"kind", "paste_text"}, {"generation", 1},
            {"seq", seq},                          {"text", text},         {"requestId", requestId}};
}

} // namespace tavrin::test
