// The orientation observer's sample period: the time between consecutive "IM_ORIENTATION" lines
// (target: median under 110 ms) against the simulated phone behind a simulated usbmuxd that the
// observer borrows as the phone's capture mux, beside the same run's bare SpringBoard query round
// trip through the same mux plus the observer's 100 ms pause (the yardstick).
#include "channel/BridgeChannel.h"
#include "async/Race.h"
#include "oneshot/OrientationObserver.h"
#include "session/CaptureMuxEnvironment.h"
#include "session/LockdownConnect.h"
#include "sim/control_peer/ScriptedBridgeInput.h"
#include "sim/usbmux/SimulatedUsbmuxd.h"

#include "platform/environment.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSamples = 60;
constexpr char kUdid[] = "00008101-000A1B2C3D4E5F60";

double milliseconds(Clock::duration took)
{
    return std::chrono::duration<double, std::milli>(took).count();
}

// Notes when each orientation line was written.
class TimedOutput final : public bridge::OutputSink {
public:
    void write(std::string_view line) override
    {
        if (line.starts_with("IM_ORIENTATION "))
            stamps.push_back(Clock::now());
    }
    std::vector<Clock::time_point> stamps;
};

plist::Value orientationQuery()
{
    plist::Value::DictionaryType request;
    request.emplace("command", plist::Value("getInterfaceOrientation"));
    return plist::Value(std::move(request));
}

asio::awaitable<void> queryRoundTrips(std::vector<double>& roundTrips)
{
    const std::string udid = kUdid;
    auto lockdown = co_await bridge::create_using_usbmux(udid, "USB", true, std::chrono::seconds(5));
    auto springBoard = co_await lockdown->start_lockdown_service(std::string(bridge::kSpringBoardService));
    for (int round = 0; round < kSamples; ++round) {
        const auto began = Clock::now();
        co_await springBoard->sendPlist(orientationQuery());
        co_await springBoard->receivePlist();
        roundTrips.push_back(milliseconds(Clock::now() - began));
    }
    co_await bridge::_close_owned_lockdown_service(*springBoard, std::chrono::seconds(2));
    co_await lockdown->close();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    tavrin::sim::SimulatedUsbmuxd mux(platform::socket::Endpoint::loopback(0));
    tavrin::sim::SimulatedPhone phone;
    phone.udid = kUdid;
    phone.paired = false;
    mux.addPhone(phone);
    platform::env::set("USBMUXD_SOCKET_ADDRESS", mux.socketAddress());
    platform::env::set(bridge::capture_mux_environment_key(kUdid), mux.socketAddress());

    asio::io_context loop;
    auto input = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    TimedOutput output;
    std::vector<double> roundTrips;
    std::exception_ptr failure;
    bool finished = false;
    asio::co_spawn(loop, [&]() -> asio::awaitable<void> {
        co_await queryRoundTrips(roundTrips);
        bridge::BridgeChannel channel(co_await asio::this_coro::executor, input, output);
        const auto stopAfterSamples = [&]() -> asio::awaitable<void> {
            asio::steady_timer pause(co_await asio::this_coro::executor);
            while (output.stamps.size() < kSamples + 1) {
                pause.expires_after(std::chrono::milliseconds(5));
                co_await pause.async_wait(asio::use_awaitable);
            }
            input->finish();
            pause.expires_at(asio::steady_timer::time_point::max());
            co_await pause.async_wait(asio::use_awaitable);
        };
        co_await bridge::race(bridge::observe_orientation(channel, kUdid, nullptr), stopAfterSamples());
    }(), [&](std::exception_ptr error) {
        failure = error;
        finished = true;
    });
    loop.run_for(std::chrono::seconds(60));
    input->finish();
    mux.stop();
    if (!finished || failure || output.stamps.size() < kSamples + 1) {
        std::fprintf(stderr, "the benchmark did not finish\n");
        return 1;
    }
    std::vector<double> periods;
    for (std::size_t i = 1; i < output.stamps.size(); ++i)
        periods.push_back(milliseconds(output.stamps[i] - output.stamps[i - 1]));
    std::printf("SpringBoard query round trip + the 100 ms pause (yardstick)  median %7.2f ms\n",
                100.0 + median(roundTrips));
    std::printf("orientation sample period                                   median %7.2f ms  max %7.2f ms"
                "  (target median < 110 ms)\n",
                median(periods), *std::max_element(periods.begin(), periods.end()));
    return 0;
}
