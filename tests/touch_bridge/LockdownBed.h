#pragma once
// A simulated usbmuxd on a private Unix socket named through USBMUXD_SOCKET_ADDRESS, a bridge
// channel whose events the test reads, and a loop to run the bridge's tasks on.
#include "LoopRunner.h"

#include "channel/BridgeChannel.h"
#include "platform/environment.h"
#include "sim/control_peer/CapturedBridgeOutput.h"
#include "sim/control_peer/ScriptedBridgeInput.h"
#include "sim/usbmux/SimulatedUsbmuxd.h"
#include "support/TempDir.h"
#include "transport/UsbmuxEndpoint.h"

#include <asio/io_context.hpp>

#include <functional>
#include <memory>
#include <string>

// GCC 12 takes the frames of the tests' longer coroutines for a mismatched new and delete,
// though asio allocates and frees them through its own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace tavrin::test {

inline constexpr char kBedUdid[] = "00008101-000A1B2C3D4E5F60";

inline sim::SimulatedPhone unpairedPhone(std::string udid = kBedUdid, std::uint32_t deviceId = 1)
{
    sim::SimulatedPhone phone;
    phone.deviceId = deviceId;
    phone.udid = std::move(udid);
    phone.paired = false;
    return phone;
}

class LockdownBed {
public:
    LockdownBed() : usbmuxd(platform::socket::Endpoint::unixPath((folder / "usbmuxd").string()))
    {
        platform::env::set(transport::UsbmuxdSocketAddressVariable, usbmuxd.socketAddress());
    }
    ~LockdownBed()
    {
        usbmuxd.stop();
        platform::env::unset(transport::UsbmuxdSocketAddressVariable);
    }

    // Runs the task with a channel on a fresh loop.
    LoopOutcome run(std::function<asio::awaitable<void>(bridge::BridgeChannel&)> task,
                    std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        asio::io_context loop;
        auto outcome = runOnLoop(loop, [&]() -> asio::awaitable<void> {
            bridge::BridgeChannel channel(co_await asio::this_coro::executor, input, output);
            std::exception_ptr failure;
            try {
                co_await task(channel);
            } catch (...) {
                failure = std::current_exception();
            }
            channel.close();
            if (failure)
                std::rethrow_exception(failure);
        }(), limit);
        input->finish();
        loop.run_for(std::chrono::milliseconds(50));
        return outcome;
    }

    TempDir folder;
    sim::SimulatedUsbmuxd usbmuxd;
    std::shared_ptr<sim::ScriptedBridgeInput> input = std::make_shared<sim::ScriptedBridgeInput>();
    sim::CapturedBridgeOutput output;
};

} // namespace tavrin::test
