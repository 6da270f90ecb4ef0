// From the last byte of a touch frame on standard input to its report at the phone, at 120 frames
// a second, through a whole HID session on the wire: the userspace tunnel on lwIP to the simulated
// phone's TUN device, RSD, the display stream as datagrams to the receiver on the userspace stack,
// Universal HID on RemoteXPC decoded by the phone's libnghttp2 thread. Goals: a median under 2 ms
// and a p99 under 5 ms. The yardstick from the same run: the same frames through the same session
// on the in-process simulated phone (no tunnel, no RemoteXPC). Needs root for a private network
// namespace and a TUN device.
#include "support/LatencySpread.h"
#include "touch_bridge/LastByteClock.h"
#include "touch_bridge/PacedTouchFrames.h"

#include "coredevice/RemoteXpcHidServices.h"
#include "protocol/BridgeFrameCodec.h"
#include "protocol/BridgeInputFrames.h"
#include "remote/RsdHandshake.h"
#include "session/StreamTunnelService.h"
#include "session/TouchSession.h"
#include "session/UserspaceCoreDeviceClient.h"
#include "sim/control_peer/CapturedBridgeOutput.h"
#include "sim/control_peer/ScriptedBridgeInput.h"
#include "sim/coredevice/KernelTcpServer.h"
#include "sim/coredevice/RemoteXpcPhone.h"
#include "sim/coredevice/TunnelBed.h"
#include "sim/hid/CoreDeviceHidPhone.h"
#include "sim/hid/SimulatedHidPhone.h"
#include "support/PrivateLoopbackNetwork.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace tavrin::bench;
using Clock = std::chrono::steady_clock;
constexpr char kUdid[] = "00008101-000A1B2C3D4E5F60";

class BenchSession final : public bridge::TouchSession {
public:
    using TouchSession::TouchSession;
    asio::awaitable<void> runHidSession()
    {
        co_await _run_hid_session();
        co_await _cleanup(true);
    }
};

// The tunnel bed's stream as the tunnel service the userspace layers take.
class BedTunnelService final : public bridge::StreamTunnelService {
public:
    explicit BedTunnelService(bridge::services::ServiceConnection& stream) : stream_(stream) {}
    asio::awaitable<bridge::services::ServiceConnection*> tunnelStream(std::chrono::steady_clock::duration) override
    {
        co_return &stream_;
    }
    asio::awaitable<void> close() override { co_return; }

private:
    bridge::services::ServiceConnection& stream_;
};

struct PacedRun {
    std::vector<double> latencies;
    bool ready = false;
    double periodMicroseconds = 0;
};

// Waits for the ready, then feeds the paced frames and ends the input.
void feedWhenReady(PacedRun& run, LastByteClock& lastByte, tavrin::sim::ScriptedBridgeInput& input,
                   tavrin::sim::CapturedBridgeOutput& output, std::atomic<bool>& measuring)
{
    const auto readyBy = Clock::now() + std::chrono::seconds(20);
    while (!run.ready && Clock::now() < readyBy) {
        for (const auto& event : output.events())
            run.ready = run.ready || event.value("event", "") == "ready";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto start = Clock::now();
    measuring.store(run.ready);
    if (run.ready)
        feedPacedFrames(lastByte, input, start);
    measuring.store(false);
    run.periodMicroseconds = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / PacedFrames;
    input.finish();
}

// The same frames through the session on the phone in process.
PacedRun inProcessRun()
{
    PacedRun run;
    auto input = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    tavrin::sim::CapturedBridgeOutput output;
    asio::io_context loop(1);
    LastByteClock lastByte;
    std::atomic<bool> measuring{false};
    tavrin::sim::HidPhoneScript script;
    script.onReport = [&](const tavrin::sim::HidPhoneRecord::Report&) {
        if (measuring.load())
            run.latencies.push_back(lastByte.microsecondsSince(Clock::now()));
    };
    auto phone = std::make_shared<tavrin::sim::SimulatedHidPhone>(loop.get_executor(), script);
    bridge::TouchSessionDependencies dependencies;
    dependencies.hid = phone;
    bridge::BridgeChannel channel(loop.get_executor(), input, output);
    BenchSession session(channel, 120, std::string(kUdid), "usb", std::nullopt, dependencies);
    class StubRsd final : public bridge::RsdConnection {
    public:
        asio::awaitable<bridge::RsdPeer> open() override { co_return bridge::RsdPeer{}; }
        asio::awaitable<void> close() override { co_return; }
    };
    session.rsd = std::make_shared<StubRsd>();
    session.rsd_peer = tavrin::sim::simulatedRsdPeer(kUdid);
    session.rsd_address = "fd00::1";
    asio::co_spawn(loop, session.runHidSession(), [](std::exception_ptr) {});
    std::thread writer([&] { feedWhenReady(run, lastByte, *input, output, measuring); });
    loop.run();
    writer.join();
    return run;
}

// The same frames on the wire.
PacedRun wireRun()
{
    PacedRun run;
    asio::io_context loop(1);
    tavrin::test::TunnelBed bed(loop);
    if (!bed.ready())
        return run;
    std::mutex latenciesLock;
    LastByteClock lastByte;
    std::atomic<bool> measuring{false};
    tavrin::sim::HidPhoneScript script;
    // Taken on the phone's Universal HID thread the moment it decoded the report.
    script.onReport = [&](const tavrin::sim::HidPhoneRecord::Report&) {
        if (!measuring.load())
            return;
        const double latency = lastByte.microsecondsSince(Clock::now());
        std::lock_guard guard(latenciesLock);
        run.latencies.push_back(latency);
    };
    tavrin::sim::CoreDeviceHidPhone phone(tavrin::test::kBedTunnel.serverAddress, script);
    const bridge::remote::RsdHandshake directory{kUdid, "iPhone15,2", "17.4", phone.services()};
    tavrin::sim::RemoteXpcPhoneBehaviour greeting;
    greeting.greeting = {{bridge::remote::xpc_flags::AlwaysSet, 0, bridge::remote::rsdHandshakeMessage(directory)}};
    tavrin::sim::RemoteXpcPhoneLog log;
    tavrin::sim::KernelTcpServer rsdServer(tavrin::test::kBedTunnel.serverAddress, tavrin::test::kBedTunnel.serverRsdPort,
                                           [&](int connection) { tavrin::sim::serveRemoteXpc(connection, greeting, log); });

    auto input = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    tavrin::sim::CapturedBridgeOutput output;
    bridge::TouchSessionDependencies dependencies;
    dependencies.hid = std::make_shared<bridge::RemoteXpcHidSessionClient>();
    bridge::BridgeChannel channel(loop.get_executor(), input, output);
    BenchSession session(channel, 120, std::string(kUdid), "usb", std::nullopt, dependencies);
    bridge::UserspaceCoreDeviceClient client(std::chrono::seconds(5));
    BedTunnelService service(*bed.service);
    asio::co_spawn(
        loop,
        [&]() -> asio::awaitable<void> {
            bridge::TunnelResult tunnel = co_await client.startTunnel(service);
            tunnel.client->setPeer(tunnel.address);
            auto plane = client.makeDialPlane(*tunnel.client, tunnel.address);
            co_await plane->open();
            auto rsd = client.makeRsd(*plane, tunnel.address, tunnel.rsdPort);
            session.rsd_peer = co_await rsd->open();
            session.rsd = rsd;
            session.rsd_address = tunnel.address;
            co_await session.runHidSession();
            co_await rsd->close();
            co_await plane->close();
            co_await tunnel.client->exitTunnel(nullptr);
            co_await tunnel.client->closeInterface();
        },
        [](std::exception_ptr) {});
    std::thread writer([&] { feedWhenReady(run, lastByte, *input, output, measuring); });
    loop.run();
    writer.join();
    return run;
}

void report(benchmark::State& state, const PacedRun& run, const PacedRun& yardstick)
{
    if (!run.ready || run.latencies.size() != static_cast<std::size_t>(PacedFrames)) {
        state.SkipWithError("the session on the wire was not ready or not every frame reached the phone");
        return;
    }
    const Spread wire = spreadOf(run.latencies);
    countMicroseconds(state, "", wire);
    std::printf("120 frames a second through the HID session on the wire, last byte to the report at the phone: "
                "p50 %.1f us (goal < %.0f us: %s), p99 %.1f us (goal < %.0f us: %s); frame period %.1f us\n",
                wire.p50, PacedTargetP50Microseconds, wire.p50 < PacedTargetP50Microseconds ? "met" : "missed", wire.p99,
                PacedTargetP99Microseconds, wire.p99 < PacedTargetP99Microseconds ? "met" : "missed", run.periodMicroseconds);
    if (yardstick.latencies.size() == static_cast<std::size_t>(PacedFrames)) {
        const Spread local = spreadOf(yardstick.latencies);
        countMicroseconds(state, "in_process_", local);
        std::printf("yardstick, the same frames through the session on the phone in process: p50 %.1f us, p99 %.1f us\n",
                    local.p50, local.p99);
    }
}

void LastByteToPhoneReportOnTheWire(benchmark::State& state)
{
    if (!tavrin::test::enterPrivateLoopbackNetwork()) {
        state.SkipWithError("needs root for a private network namespace and a TUN device");
        return;
    }
    PacedRun wire;
    PacedRun local;
    for (auto _ : state) {
        wire = wireRun();
        local = inProcessRun();
    }
    report(state, wire, local);
}
BENCHMARK(LastByteToPhoneReportOnTheWire)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
