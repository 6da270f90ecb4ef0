// From the last byte of a touch frame on standard input to its 58-byte report at the HID seam:
// the reader thread, the channel, the frame's checks, the five-slot table, the report builder
// and the send under the HID locks. The target is a p99 under 1 ms. The yardstick beside it,
// from the same frames of the same run: the last byte to the decoded frame, the channel's share.
// The second run sends the frames at 120 a second through the whole input loop (generation
// filter, dispatch, the first frame's PING fence, the pasteboard watch and health watchdog
// beside it); its goals are a median under 2 ms and a p99 under 5 ms.
#include "support/LatencySpread.h"
#include "touch_bridge/LastByteClock.h"

#include "async/AsyncLock.h"
#include "channel/BridgeChannel.h"
#include "input/HidInput.h"
#include "protocol/BridgeFrameCodec.h"
#include "protocol/BridgeInputFrames.h"
#include "serve/InputLoop.h"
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

// A finger that lands, moves and lifts, over and over.
std::string touchFrame(int seq)
{
    bridge::TouchBatchFrame frame;
    frame.generation = 1;
    frame.seq = static_cast<std::uint64_t>(seq);
    const int phase = seq % 10;
    const auto action = phase == 1 ? bridge::TouchAction::Down : phase == 0 ? bridge::TouchAction::Up : bridge::TouchAction::Move;
    frame.points = {{3, action, 0.1 * phase, 0.5}};
    return bridge::encodeFrame(bridge::toJson(frame));
}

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
    std::thread writer([&] { lastByte.feedInLockstep(*input, Frames, touchFrame); });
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

constexpr int PacedFrames = 1200;
constexpr double PacedTargetP50Microseconds = 2000.0;
constexpr double PacedTargetP99Microseconds = 5000.0;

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
    const auto period = std::chrono::microseconds(8333);
    const auto start = Clock::now();
    std::thread writer([&] {
        for (int seq = 1; seq <= PacedFrames; ++seq) {
            const std::string frame = touchFrame(seq);
            std::this_thread::sleep_until(start + period * seq);
            lastByte.feed(*input, frame);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
    if (latencies.size() != static_cast<std::size_t>(PacedFrames)) {
        state.SkipWithError("not every frame reached the HID seam");
        return;
    }
    const Spread loop = spreadOf(latencies);
    countMicroseconds(state, "", loop);
    std::printf("120 frames a second through the input loop, last byte to the report at the HID seam: p50 %.1f us "
                "(goal < %.0f us: %s), p99 %.1f us (goal < %.0f us: %s); frame period in this run %.1f us\n",
                loop.p50, PacedTargetP50Microseconds, loop.p50 < PacedTargetP50Microseconds ? "met" : "missed",
                loop.p99, PacedTargetP99Microseconds, loop.p99 < PacedTargetP99Microseconds ? "met" : "missed", period);
}
BENCHMARK(LastByteToHidReportThroughTheInputLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
