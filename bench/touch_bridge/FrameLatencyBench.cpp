// From the last byte of a frame on standard input to the decoded frame in the session: through
// the reader thread, the post back to the event loop, the pump's checks and the queue. The
// target is a p99 under 100 µs. The yardsticks beside it, from the same run: a bare hand-off from
// a writer thread to a waiting thread, and the same hand-off relayed on to an idle event loop by a
// post, the two wake-ups any reader thread that feeds a loop pays.
#include "support/LatencySpread.h"
#include "touch_bridge/LastByteClock.h"

#include "channel/BridgeChannel.h"
#include "protocol/BridgeFrameCodec.h"
#include "protocol/BridgeInputFrames.h"
#include "sim/control_peer/CapturedBridgeOutput.h"
#include "sim/control_peer/ScriptedBridgeInput.h"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace tavrin::bench;

using Clock = std::chrono::steady_clock;
constexpr int Frames = 5000;
constexpr double TargetP99Microseconds = 100.0;

std::string touchFrame(int seq)
{
    bridge::TouchBatchFrame frame;
    frame.generation = 1;
    frame.seq = static_cast<std::uint64_t>(seq);
    frame.timestampNs = 1766800000000000000;
    frame.points = {{0, bridge::TouchAction::Move, 0.25, 0.75}};
    return bridge::encodeFrame(bridge::toJson(frame));
}

// Microseconds from the frame's last byte to the frame decoded on the loop, per frame.
std::vector<double> frameLatencies()
{
    auto input = std::make_shared<tavrin::sim::ScriptedBridgeInput>();
    tavrin::sim::CapturedBridgeOutput output;
    asio::io_context loop(1);
    LastByteClock lastByte;
    std::vector<double> latencies;
    latencies.reserve(Frames);

    bridge::BridgeChannel channel(loop.get_executor(), input, output);
    // A named coroutine lambda: its captures must outlive the loop's run.
    auto consume = [&]() -> asio::awaitable<void> {
        for (;;) {
            auto frame = co_await channel.read_message();
            if (!frame)
                co_return;
            bridge::decodeTouchBatch(*frame);
            latencies.push_back(lastByte.microsecondsSince(Clock::now()));
            lastByte.handled();
        }
    };
    asio::co_spawn(loop, consume(), [](std::exception_ptr) {});
    std::thread writer([&] { lastByte.feedInLockstep(*input, Frames, touchFrame); });
    loop.run();
    writer.join();
    return latencies;
}

// Microseconds for one byte handed from a writer thread to a thread waiting for it.
std::vector<double> handoffLatencies()
{
    std::mutex mutex;
    std::condition_variable wake;
    int sent = 0;
    int taken = 0;
    Clock::time_point sentAt;
    std::vector<double> latencies;
    std::thread reader([&] {
        for (int index = 1; index <= Frames; ++index) {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return sent >= index; });
            latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sentAt).count());
            taken = index;
            wake.notify_all();
        }
    });
    for (int index = 1; index <= Frames; ++index) {
        std::unique_lock lock(mutex);
        sentAt = Clock::now();
        sent = index;
        wake.notify_all();
        wake.wait(lock, [&] { return taken >= index; });
    }
    reader.join();
    return latencies;
}

// Microseconds from a writer thread's signal, through a relay thread's post, to a handler on an
// idle event loop.
std::vector<double> relayLatencies()
{
    asio::io_context loop(1);
    auto keepRunning = asio::make_work_guard(loop);
    std::mutex mutex;
    std::condition_variable wake;
    bool signalled = false;
    int handled = 0;
    Clock::time_point signalledAt;
    std::vector<double> latencies;
    std::thread loopThread([&] { loop.run(); });
    std::thread relay([&] {
        for (int index = 1; index <= Frames; ++index) {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return signalled; });
            signalled = false;
            lock.unlock();
            asio::post(loop, [&] {
                std::lock_guard handlerLock(mutex);
                latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - signalledAt).count());
                ++handled;
                wake.notify_all();
            });
        }
    });
    for (int index = 1; index <= Frames; ++index) {
        std::unique_lock lock(mutex);
        signalledAt = Clock::now();
        signalled = true;
        wake.notify_all();
        wake.wait(lock, [&] { return handled >= index; });
    }
    relay.join();
    keepRunning.reset();
    loopThread.join();
    return latencies;
}

void LastByteToDecodedFrame(benchmark::State& state)
{
    std::vector<double> latencies;
    std::vector<double> handoff;
    std::vector<double> relayed;
    for (auto _ : state) {
        latencies = frameLatencies();
        handoff = handoffLatencies();
        relayed = relayLatencies();
    }
    if (latencies.size() != static_cast<std::size_t>(Frames)) {
        state.SkipWithError("not every frame was decoded");
        return;
    }
    const Spread frame = spreadOf(latencies);
    const Spread bare = spreadOf(handoff);
    const Spread relay = spreadOf(relayed);
    countMicroseconds(state, "", frame);
    state.counters["target_p99_us"] = TargetP99Microseconds;
    countMicroseconds(state, "thread_handoff_", bare);
    countMicroseconds(state, "relay_to_loop_", relay);
    std::printf("last frame byte to decoded frame: p50 %.1f us, p99 %.1f us (target p99 < %.0f us: %s); "
                "bare thread hand-off p50 %.1f us, p99 %.1f us; hand-off relayed to an idle loop p50 %.1f us, "
                "p99 %.1f us\n",
                frame.p50, frame.p99, TargetP99Microseconds, frame.p99 < TargetP99Microseconds ? "met" : "missed",
                bare.p50, bare.p99, relay.p50, relay.p99);
}
BENCHMARK(LastByteToDecodedFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
