// create_using_usbmux to an open TLS lockdown session through the touch session's own capture
// mux on the simulated bus (real libusb-1.0 under umockdev), with a saved pairing (target: under
// 100 ms), beside the same run's bare lockdown round trip through the same mux (QueryType on a
// fresh usbmux connection, no session) as the yardstick.
#include "qt/capture_mux/QuilletCaptureMuxLayer.h"
#include "services/LockdownClient.h"
#include "services/UsbmuxdConnection.h"
#include "session/LockdownConnect.h"
#include "session/TouchSession.h"
#include "sim/control_peer/CapturedBridgeOutput.h"
#include "sim/control_peer/ScriptedBridgeInput.h"
#include "sim/phone_usb/UsbEmulation.h"
#include "sim/usbmux_phone/EmulatedMuxPhone.h"
#include "sim/usbmux_phone/LockdownPortService.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// GCC 12 takes the frame of the longer coroutine here for a mismatched new and delete, though
// asio allocates and frees it through its own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 40;

double milliseconds(Clock::duration took)
{
    return std::chrono::duration<double, std::milli>(took).count();
}

asio::awaitable<void> measure(bridge::BridgeChannel& channel, const std::string& udid, std::vector<double>& sessions,
                              std::vector<double>& roundTrips)
{
    bridge::TouchSessionDependencies dependencies;
    dependencies.captureMux = quillet::makeCaptureMuxLayer();
    bridge::TouchSession session(channel, 120, udid, "usb", std::nullopt, std::move(dependencies));
    co_await session._start_capture_mux(1);
    auto first = co_await bridge::create_using_usbmux(udid, "USB", true, std::chrono::seconds(10));
    co_await first->close();
    for (int round = 0; round < kRounds; ++round) {
        auto began = Clock::now();
        auto client = co_await bridge::create_using_usbmux(udid, "USB");
        sessions.push_back(milliseconds(Clock::now() - began));
        if (!client->connection().tlsActive())
            throw std::runtime_error("no TLS session was opened");
        co_await client->close();

        began = Clock::now();
        auto daemon = co_await bridge::services::UsbmuxdConnection::open();
        const auto devices = co_await daemon->listDevices();
        auto tunnel = co_await daemon->connect(devices.at(0).deviceId, bridge::services::LockdownServicePort);
        bridge::services::LockdownClient bare(std::move(tunnel), {udid, devices.at(0).deviceId, ""});
        co_await bare.query_type();
        roundTrips.push_back(milliseconds(Clock::now() - began));
        co_await bare.close();
    }
    co_await session._close_capture_mux();
}

} // namespace

int main(int, char** argv)
{
    tavrin::sim::restartUnderUsbEmulationIfNeeded(argv);
    tavrin::sim::EmulatedMuxPhone emulated;
    tavrin::sim::SimulatedPhone phone;
    phone.udid = emulated.options.serial;
    phone.paired = false;
    tavrin::sim::addPhoneServices(emulated.mux, phone);

    asio::io_context loop;
    auto input = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    tavrin::sim::CapturedBridgeOutput output;
    std::vector<double> sessions;
    std::vector<double> roundTrips;
    std::exception_ptr failure;
    asio::co_spawn(loop, [&]() -> asio::awaitable<void> {
        bridge::BridgeChannel channel(co_await asio::this_coro::executor, input, output);
        co_await measure(channel, phone.udid, sessions, roundTrips);
        channel.close();
    }(), [&](std::exception_ptr error) { failure = error; });
    loop.run_for(std::chrono::seconds(120));
    input->finish();
    if (failure || sessions.size() != kRounds) {
        std::fprintf(stderr, "the benchmark did not finish\n");
        return 1;
    }
    std::sort(sessions.begin(), sessions.end());
    std::sort(roundTrips.begin(), roundTrips.end());
    std::printf("bare lockdown round trip through the capture mux (yardstick)  median %7.2f ms  max %7.2f ms\n",
                roundTrips[roundTrips.size() / 2], roundTrips.back());
    std::printf("create_using_usbmux to an open TLS session                    median %7.2f ms  max %7.2f ms"
                "  (target < 100 ms)\n",
                sessions[sessions.size() / 2], sessions.back());
    return 0;
}
