// From the last byte of a touch frame on standard input to its 58-byte report at the HID seam:
// the reader thread, the channel, the frame's checks, the five-slot table, the report builder
// and the send under the HID locks. The target is a p99 under 1 ms. The yardstick beside it,
// from the same frames of the same run: the last byte to the decoded frame, the channel's share.
// The second run sends the frames at 120 a second through the whole input loop (generation
// filter, dispatch, the first frame's PING fence, the pasteboard watch and health watchdog
// beside it); its goals are a median under 2 ms and a p99 under 5 ms. The third run sends them
// at the same pace through a whole touch session's HID session on the simulated phone: the media
// gate's check before and after every send, the health watchdog's PING fence every half second,
// the report decoded by the phone's Universal HID; the same goals.
#include "support/LatencySpread.h"
#include "touch_bridge/LastByteClock.h"
#include "touch_bridge/PacedTouchFrames.h"

#include "async/AsyncLock.h"
#include "channel/BridgeChannel.h"
#include "input/HidInput.h"
#include "protocol/BridgeFrameCodec.h"
#include "protocol/BridgeInputFrames.h"
#include "serve/InputLoop.h"
#include "session/TouchSession.h"
#include "sim/hid/SimulatedHidPhone.h"
#include "sim/pasteboard/ScriptedPasteboard.h"
#include "sim/control_peer/CapturedBridgeOutput.h"
#include "sim/control_peer/ScriptedBridgeInput.h"

#include "platform/clock.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace tavrin::bench;

using Clock = std::chrono::steady_clock;
constexpr int Frames = 5000;
constexpr double TargetP99Microseconds = 1000.0;

class TimedHid final : public bridge::UniversalHidService {
public:
    std::string name() const override { return "bench"; }
    asio::awaitable<void> close() override { co_return; }
    asio::awaitable<void> sendReport(std::uint64_t, std::vector<std::uint8_t> report) override
    {
        if (report.size() == bridge::TouchscreenReportSize) {
            reportedAt = Clock::now();
            if (onReport)
                onReport();
        }
        co_return;
    }
    asio::awaitable<std::uint64_t> createKeyboard(std::string, std::string) override { co_return 1; }
    asio::awaitable<void> sendKeyboard(std::uint64_t, std::vector<std::uint8_t>, std::optional<std::uint64_t>) override
    {
        co_return;
    }
    Clock::time_point reportedAt;
    std::function<void()> onReport;
};

class BenchHost final : public bridge::HidInputHost {
public:
    std::shared_ptr<bridge::UniversalHidService> universalHid() override { return hid; }
    std::optional<std::uint64_t>& keyboardServiceId() override { return keyboard; }
    std::shared_ptr<bridge::IndigoHidService> makeIndigo() override { return nullptr; }
    asio::awaitable<void> closeRemoteService(std::shared_ptr<bridge::RemoteService>, std::string) override { co_return; }
    asio::awaitable<void> checkMediaAuth() override { co_return; }
    bool servingInput() const override { return true; }
    asio::awaitable<void> emit(const nlohmann::ordered_json&) override { co_return; }

    std::shared_ptr<TimedHid> hid = std::make_shared<TimedHid>();
    std::optional<std::uint64_t> keyboard;
};

struct Latencies {
    std::vector<double> report;
    std::vector<double> decoded;
};

Latencies reportLatencies()
{
    auto input = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    tavrin::sim::CapturedBridgeOutput output;
    asio::io_context loop(1);
    BenchHost host;
    bridge::AsyncLock keyboardLock(loop.get_executor());
    bridge::AsyncLock lifecycleLock(loop.get_executor());
    bridge::AsyncLock operationLock(loop.get_executor());
    bridge::HidInput hidInput(host, {keyboardLock, lifecycleLock, operationLock}, platform::systemClock());
    bridge::FiveSlotStateMachine machine;
    LastByteClock lastByte;
    Latencies latencies;
    latencies.report.reserve(Frames);
    latencies.decoded.reserve(Frames);

    bridge::BridgeChannel channel(loop.get_executor(), input, output);
    auto consume = [&]() -> asio::awaitable<void> {
        for (;;) {
            auto frame = co_await channel.read_message();
            if (!frame)
                co_return;
            const bridge::TouchBatchFrame batch = bridge::decodeTouchBatch(*frame);
            const auto decodedAt = Clock::now();
            co_await hidInput._apply_frame(machine, batch);
            latencies.decoded.push_back(lastByte.microsecondsSince(decodedAt));
            latencies.report.push_back(lastByte.microsecondsSince(host.hid->reportedAt));
            lastByte.handled();
        }
    };
    asio::co_spawn(loop, consume(), [](std::exception_ptr) {});
    std::thread writer([&] { lastByte.feedInLockstep(*input, Frames, landMoveLiftFrame); });
    loop.run();
    writer.join();
    return latencies;
}

void LastByteToHidReport(benchmark::State& state)
{
    Latencies latencies;
    for (auto _ : state)
        latencies = reportLatencies();
    if (latencies.report.size() != static_cast<std::size_t>(Frames)) {
        state.SkipWithError("not every frame reached the HID seam");
        return;
    }
    const Spread report = spreadOf(latencies.report);
    const Spread decoded = spreadOf(latencies.decoded);
    countMicroseconds(state, "", report);
    state.counters["target_p99_us"] = TargetP99Microseconds;
    countMicroseconds(state, "decoded_frame_", decoded);
    std::printf("last frame byte to the 58-byte report at the HID seam: p50 %.1f us, p99 %.1f us "
                "(target p99 < %.0f us: %s); last byte to the decoded frame (the channel alone) p50 %.1f us, "
                "p99 %.1f us\n",
                report.p50, report.p99, TargetP99Microseconds, report.p99 < TargetP99Microseconds ? "met" : "missed",
                decoded.p50, decoded.p99);
}
BENCHMARK(LastByteToHidReport)->Iterations(1)->Unit(benchmark::kMillisecond);

// The session around the loop: always ready in generation 1, nothing fails.
class LoopBenchHost final : public bridge::InputLoopHost {
public:
    explicit LoopBenchHost(BenchHost& hid) : hid_(hid) {}
    std::int64_t generation() const override { return 1; }
    bool recovering() const override { return false; }
    asio::awaitable<void> waitUntilReady() override { co_return; }
    bool transportUsb() const override { return true; }
    std::optional<std::string> authMode() const override { return std::string("mediastream"); }
    bool transportFailed() const override { return false; }
    std::shared_ptr<bridge::UniversalHidService> hid() override { return hid_.hid; }
    asio::awaitable<void> pingHid() override { co_return; }
    bool inputVerified() const override { return verified_; }
    void setInputVerified() override { verified_ = true; }
    asio::awaitable<bool> repairHid(std::exception_ptr, std::shared_ptr<bridge::UniversalHidService>) override
    {
        co_return false;
    }
    asio::awaitable<void> markRecovering(std::exception_ptr) override { co_return; }
    asio::awaitable<void> healthWatchdog(std::function<void()>) override
    {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (;;) {
            timer.expires_after(std::chrono::milliseconds(500));
            co_await timer.async_wait(asio::use_awaitable);
        }
    }
    asio::awaitable<void> emit(const nlohmann::ordered_json&) override { co_return; }

private:
    BenchHost& hid_;
    bool verified_ = false;
};

void reportPaced(benchmark::State& state, const std::vector<double>& latencies, double period, const char* road)
{
    if (latencies.size() != static_cast<std::size_t>(PacedFrames)) {
        state.SkipWithError("not every frame reached the HID service");
        return;
    }
    const Spread spread = spreadOf(latencies);
    countMicroseconds(state, "", spread);
    std::printf("120 frames a second through %s: p50 %.1f us (goal < %.0f us: %s), p99 %.1f us (goal < %.0f us: %s); "
                "frame period in this run %.1f us\n",
                road, spread.p50, PacedTargetP50Microseconds, spread.p50 < PacedTargetP50Microseconds ? "met" : "missed",
                spread.p99, PacedTargetP99Microseconds, spread.p99 < PacedTargetP99Microseconds ? "met" : "missed", period);
}

std::vector<double> pacedLoopLatencies(double& periodMicroseconds)
{
    auto input = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    tavrin::sim::CapturedBridgeOutput output;
    asio::io_context loop(1);
    BenchHost host;
    LoopBenchHost loopHost(host);
    tavrin::sim::ScriptedPasteboardHost board(loop.get_executor());
    board.hasRsd = false;
    bridge::AsyncLock keyboardLock(loop.get_executor());
    bridge::AsyncLock recoveryLock(loop.get_executor());
    bridge::AsyncLock lifecycleLock(loop.get_executor());
    bridge::AsyncLock operationLock(loop.get_executor());
    bridge::AsyncLock pasteSequenceLock(loop.get_executor());
    bridge::HidInput hidInput(host, {keyboardLock, lifecycleLock, operationLock}, platform::systemClock());
    bridge::DevicePasteboard pasteboard(loop.get_executor(), board);
    bridge::TextPaste paste(board, pasteboard, hidInput, keyboardLock, recoveryLock);
    bridge::BridgeChannel channel(loop.get_executor(), input, output);
    bridge::InputLoop serve(loopHost, {channel, hidInput, pasteboard, paste, lifecycleLock, pasteSequenceLock});

    LastByteClock lastByte;
    std::vector<double> latencies;
    latencies.reserve(PacedFrames);
    // Each report is measured on the loop thread the moment it reaches the HID seam.
    host.hid->onReport = [&] { latencies.push_back(lastByte.microsecondsSince(host.hid->reportedAt)); };
    asio::co_spawn(loop, serve._run_serve(), [](std::exception_ptr) {});
    const auto start = Clock::now();
    std::thread writer([&] {
        feedPacedFrames(lastByte, *input, start);
        input->finish();
    });
    loop.run();
    writer.join();
    periodMicroseconds = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / PacedFrames;
    return latencies;
}

void LastByteToHidReportThroughTheInputLoop(benchmark::State& state)
{
    std::vector<double> latencies;
    double period = 0;
    for (auto _ : state)
        latencies = pacedLoopLatencies(period);
    reportPaced(state, latencies, period, "the input loop, last byte to the report at the HID seam");
}
BENCHMARK(LastByteToHidReportThroughTheInputLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

class StubRsd final : public bridge::RsdConnection {
public:
    asio::awaitable<bridge::RsdPeer> open() override { co_return bridge::RsdPeer{}; }
    asio::awaitable<void> close() override { co_return; }
};

// A touch session whose RSD is open: its HID session runs on the simulated phone.
class BenchSession final : public bridge::TouchSession {
public:
    using TouchSession::TouchSession;
    asio::awaitable<void> runHidSession()
    {
        co_await _run_hid_session();
        co_await _cleanup(true);
    }
};

std::vector<double> pacedSessionLatencies(double& periodMicroseconds, bool& ready)
{
    auto input = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    tavrin::sim::CapturedBridgeOutput output;
    asio::io_context loop(1);
    LastByteClock lastByte;
    std::atomic<bool> measuring{false};
    std::vector<double> latencies;
    latencies.reserve(PacedFrames);
    tavrin::sim::HidPhoneScript script;
    // Each report is measured on the loop thread the moment the phone took it.
    script.onReport = [&](const tavrin::sim::HidPhoneRecord::Report&) {
        if (measuring.load())
            latencies.push_back(lastByte.microsecondsSince(Clock::now()));
    };
    auto phone = std::make_shared<tavrin::sim::SimulatedHidPhone>(loop.get_executor(), script);
    bridge::TouchSessionDependencies dependencies;
    dependencies.hid = phone;
    bridge::BridgeChannel channel(loop.get_executor(), input, output);
    BenchSession session(channel, 120, std::string("00008101-000A1B2C3D4E5F60"), "usb", std::nullopt, dependencies);
    session.rsd = std::make_shared<StubRsd>();
    session.rsd_peer = tavrin::sim::simulatedRsdPeer("00008101-000A1B2C3D4E5F60");
    session.rsd_address = "fd00::1";
    asio::co_spawn(loop, session.runHidSession(), [](std::exception_ptr) {});

    Clock::time_point start;
    std::thread writer([&] {
        const auto readyBy = Clock::now() + std::chrono::seconds(15);
        while (!ready && Clock::now() < readyBy) {
            for (const auto& event : output.events())
                ready = ready || event.value("event", "") == "ready";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        start = Clock::now();
        measuring.store(ready);
        if (ready)
            feedPacedFrames(lastByte, *input, start);
        measuring.store(false);
        input->finish();
    });
    loop.run();
    writer.join();
    periodMicroseconds = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / PacedFrames;
    return latencies;
}

void LastByteToPhoneReportThroughTheHidSession(benchmark::State& state)
{
    std::vector<double> latencies;
    double period = 0;
    bool ready = false;
    for (auto _ : state)
        latencies = pacedSessionLatencies(period, ready);
    if (!ready) {
        state.SkipWithError("the session never became ready");
        return;
    }
    reportPaced(state, latencies, period, "the HID session, last byte to the report at the simulated phone");
}
BENCHMARK(LastByteToPhoneReportThroughTheHidSession)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
