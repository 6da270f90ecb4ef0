// From the lift's frame on standard input to the actions request at the stand-in runner, for a
// 128-point stroke: the channel, the frame's checks, the stroke's actions, the window-size call
// and the actions call, each through usbmux to port 8100. The goal is a median under 5 ms. The
// yardstick beside it, from the same run: a home-button frame to its press at the runner, one
// WebDriver call on the same road.
#include "channel/BridgeChannel.h"
#include "protocol/BridgeFrameCodec.h"
#include "protocol/BridgeInputFrames.h"
#include "session/LockdownConnect.h"
#include "sim/control_peer/CapturedBridgeOutput.h"
#include "sim/control_peer/ScriptedBridgeInput.h"
#include "sim/usbmux/SimulatedUsbmuxd.h"
#include "sim/wda/SimWdaRunner.h"
#include "wda/WdaUsbBackend.h"

#include "platform/environment.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
constexpr int kStrokes = 100;
constexpr char kUdid[] = "00008101-000A1B2C3D4E5F60";
constexpr double kGoalMilliseconds = 5.0;

std::int64_t wallNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string touch(std::uint64_t seq, bridge::TouchAction action, double x)
{
    bridge::TouchBatchFrame frame;
    frame.generation = 1;
    frame.seq = seq;
    frame.timestampNs = wallNs();
    frame.points = {{0, action, x, 0.5}};
    return bridge::encodeFrame(bridge::toJson(frame));
}

std::string homeButton(std::uint64_t seq)
{
    bridge::ButtonEventFrame frame;
    frame.generation = 1;
    frame.seq = seq;
    frame.usagePage = 12;
    frame.usageCode = 64;
    frame.state = bridge::ButtonState::Down;
    return bridge::encodeFrame(bridge::toJson(frame));
}

double milliseconds(Clock::duration took)
{
    return std::chrono::duration<double, std::milli>(took).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Feeds `bytes` and gives the time from then until the runner has `count` requests ending with `suffix`.
double untilRequest(tavrin::sim::ScriptedBridgeInput& input, tavrin::sim::SimWdaRunnerState& runner,
                    const std::string& bytes, const std::string& suffix, std::size_t count)
{
    const auto fed = Clock::now();
    input.feed(bytes);
    if (!runner.waitForRequests(suffix, count, std::chrono::seconds(10)))
        return -1;
    for (const auto& request : runner.snapshot())
        if (request.path.ends_with(suffix) && --count == 0)
            return milliseconds(request.at - fed);
    return -1;
}

} // namespace

int main()
{
    tavrin::sim::SimulatedUsbmuxd mux(platform::socket::Endpoint::loopback(0));
    tavrin::sim::SimulatedPhone phone;
    phone.udid = kUdid;
    auto runner = std::make_shared<tavrin::sim::SimWdaRunnerState>();
    tavrin::sim::addWdaRunner(phone, runner);
    mux.addPhone(phone);
    platform::env::set("USBMUXD_SOCKET_ADDRESS", mux.socketAddress());

    auto environment = std::make_shared<bridge::wda::WdaEnvironment>();
    auto input = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    tavrin::sim::CapturedBridgeOutput output;
    asio::io_context loop;
    std::exception_ptr failure;
    bool finished = false;
    asio::co_spawn(loop, [&]() -> asio::awaitable<void> {
        bridge::BridgeChannel channel(co_await asio::this_coro::executor, input, output);
        auto lockdown = co_await bridge::create_using_usbmux(std::string(kUdid), "USB", true, std::chrono::seconds(5));
        bridge::wda::WdaUsbBackend backend(channel, *lockdown, kUdid, bridge::decodeTouchBatch,
                                           bridge::decodeButtonEvent, environment);
        co_await backend.run();
        channel.close();
        co_await lockdown->close();
    }(), [&](std::exception_ptr error) {
        failure = error;
        finished = true;
    });
    std::thread serving([&] { loop.run_for(std::chrono::seconds(120)); });

    std::vector<double> strokes;
    std::vector<double> presses;
    std::uint64_t seq = 1;
    runner->waitForRequests("/session", 1, std::chrono::seconds(10));
    for (int round = 1; round <= kStrokes; ++round) {
        std::string gesture = touch(seq++, bridge::TouchAction::Down, 0.0);
        for (int i = 1; i < 127; ++i)
            gesture += touch(seq++, bridge::TouchAction::Move, i / 127.0);
        input->feed(gesture);
        input->waitForBlockedReader(std::chrono::seconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        strokes.push_back(untilRequest(*input, *runner, touch(seq++, bridge::TouchAction::Up, 1.0), "/actions",
                                       static_cast<std::size_t>(round)));
        presses.push_back(untilRequest(*input, *runner, homeButton(seq++), "/wda/pressButton",
                                       static_cast<std::size_t>(round)));
    }
    input->finish();
    serving.join();
    mux.stop();
    const bool complete = std::none_of(strokes.begin(), strokes.end(), [](double v) { return v < 0; })
        && std::none_of(presses.begin(), presses.end(), [](double v) { return v < 0; });
    if (!finished || failure || !complete) {
        std::fprintf(stderr, "the benchmark did not finish\n");
        return 1;
    }
    std::printf("home button frame to its press at the runner (yardstick)   median %6.3f ms  max %6.3f ms\n",
                median(presses), *std::max_element(presses.begin(), presses.end()));
    std::printf("128-point stroke: lift frame to its actions request          median %6.3f ms  max %6.3f ms"
                "  (goal median < %.0f ms)\n",
                median(strokes), *std::max_element(strokes.begin(), strokes.end()), kGoalMilliseconds);
    return 0;
}
