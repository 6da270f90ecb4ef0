// From the last byte of a touch frame on standard input to its 58-byte report at the HID seam:
// the reader thread, the channel, the frame's checks, the five-slot table, the report builder
// and the send under the HID locks. The target is a p99 under 1 ms. The yardstick beside it,
// from the same frames of the same run: the last byte to the decoded frame, the channel's share.
#include "async/AsyncLock.h"
#include "channel/BridgeChannel.h"
#include "input/HidInput.h"
#include "protocol/BridgeFrameCodec.h"
#include "protocol/BridgeInputFrames.h"
#include "sim/control_peer/CapturedBridgeOutput.h"
#include "sim/control_peer/ScriptedBridgeInput.h"

#include "platform/clock.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Frames = 5000;
constexpr double TargetP99Microseconds = 1000.0;

double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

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
        if (report.size() == bridge::TouchscreenReportSize)
            reportedAt = Clock::now();
        co_return;
    }
    asio::awaitable<std::uint64_t> createKeyboard(std::string, std::string) override { co_return 1; }
    asio::awaitable<void> sendKeyboard(std::uint64_t, std::vector<std::uint8_t>, std::optional<std::uint64_t>) override
    {
        co_return;
    }
    Clock::time_point reportedAt;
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
    std::atomic<Clock::rep> lastByteAt{0};
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    int done = 0;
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
            const Clock::time_point sent(Clock::duration(lastByteAt.load()));
            latencies.decoded.push_back(std::chrono::duration<double, std::micro>(decodedAt - sent).count());
            latencies.report.push_back(std::chrono::duration<double, std::micro>(host.hid->reportedAt - sent).count());
            std::lock_guard lock(doneMutex);
            ++done;
            doneChanged.notify_all();
        }
    };
    asio::co_spawn(loop, consume(), [](std::exception_ptr) {});
    std::thread writer([&] {
        for (int seq = 1; seq <= Frames; ++seq) {
            const std::string frame = touchFrame(seq);
            input->feed(std::string_view(frame).substr(0, frame.size() - 1));
            input->waitForBlockedReader(std::chrono::seconds(1));
            lastByteAt.store(Clock::now().time_since_epoch().count());
            input->feed(std::string_view(frame).substr(frame.size() - 1));
            std::unique_lock lock(doneMutex);
            doneChanged.wait_for(lock, std::chrono::seconds(5), [&] { return done >= seq; });
        }
        input->finish();
    });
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
    const double p50 = percentile(latencies.report, 0.50);
    const double p99 = percentile(latencies.report, 0.99);
    const double decodedP50 = percentile(latencies.decoded, 0.50);
    const double decodedP99 = percentile(latencies.decoded, 0.99);
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    state.counters["target_p99_us"] = TargetP99Microseconds;
    state.counters["decoded_frame_p50_us"] = decodedP50;
    state.counters["decoded_frame_p99_us"] = decodedP99;
    std::printf("last frame byte to the 58-byte report at the HID seam: p50 %.1f us, p99 %.1f us "
                "(target p99 < %.0f us: %s); last byte to the decoded frame (the channel alone) p50 %.1f us, "
                "p99 %.1f us\n",
                p50, p99, TargetP99Microseconds, p99 < TargetP99Microseconds ? "met" : "missed", decodedP50,
                decodedP99);
}
BENCHMARK(LastByteToHidReport)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
