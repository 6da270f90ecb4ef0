// The host's PipeChannel carrying 2880x2880 I420 frames into a connected pair, each figure
// printed beside its yardstick: frames written per second with the far end draining (at least
// 60), the writer thread's share of a core at 60 frames per second (under 0.5), and the 99th
// percentile of one enqueue at 60 frames per second, draining and with the far end stalled
// (under 3 ms). Enqueue times count from the twentieth frame on: the first frames go into fresh
// memory, which the channel then keeps for reuse.
#include "support/LatencySpread.h"
#include "PipeChannel.h"

#include "platform/named_pipe.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSide = 2880;
constexpr int kWarmUpFrames = 20;

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

HubMessageHeader frameHeader()
{
    HubMessageHeader header = hub::makeHeader(HubMessageType::VideoFrame);
    hub::setText(header.deviceId, "bench");
    header.width = header.height = header.pitchY = kSide;
    header.pitchU = header.pitchV = kSide / 2;
    header.planeYBytes = kSide * kSide;
    header.planeUBytes = header.planeVBytes = (kSide / 2) * (kSide / 2);
    return header;
}

// The hub's end: reads everything once told to, and keeps its own CPU time.
class Drain {
public:
    explicit Drain(platform::pipe::PipeConnection& end, bool start) : end_(end), go_(start)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Drain()
    {
        go_ = true;
        end_.cancel();
        thread_.join();
    }
    void start() { go_ = true; }
    double cpu() const { return cpu_; }

private:
    void run()
    {
        while (!go_)
            std::this_thread::sleep_for(1ms);
        std::vector<char> buffer(1 << 20);
        const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        while (end_.read(buffer.data(), buffer.size()) > 0)
            cpu_ = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    }

    platform::pipe::PipeConnection& end_;
    std::atomic<bool> go_;
    std::atomic<double> cpu_{0};
    std::thread thread_;
};

struct Run {
    double framesPerSecond = 0;
    double writerCores = 0;
    double enqueueP50Ms = 0;
    double enqueueP99Ms = 0;
};

// Offers frames for `duration`, paced at `pace` (none: as fast as the channel takes them).
Run offerFrames(bool drained, std::chrono::milliseconds duration, std::chrono::nanoseconds pace)
{
    platform::pipe::PipeConnection hostEnd;
    platform::pipe::PipeConnection hubEnd;
    platform::pipe::createPair(hostEnd, hubEnd);
    const HubMessageHeader header = frameHeader();
    const std::vector<std::uint8_t> frame(header.planeYBytes + header.planeUBytes + header.planeVBytes, 0x80);
    Run run;
    std::vector<double> enqueueMs;
    {
        Drain drain(hubEnd, drained);
        wireless_host::PipeChannel channel(hostEnd);
        const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double producerStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto start = Clock::now();
        auto next = start;
        for (int index = 0; Clock::now() - start < duration; ++index) {
            const auto before = Clock::now();
            channel.enqueue(header, frame);
            if (index >= kWarmUpFrames)
                enqueueMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
            if (pace.count() > 0) {
                next += pace;
                std::this_thread::sleep_until(next);
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double producer = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - producerStart;
        const double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
        run.framesPerSecond = static_cast<double>(channel.counters().written) / seconds;
        run.writerCores = std::max(0.0, process - producer - drain.cpu()) / seconds;
        const tavrin::bench::Spread enqueue = tavrin::bench::spreadOf(enqueueMs);
        run.enqueueP50Ms = enqueue.p50;
        run.enqueueP99Ms = enqueue.p99;
        drain.start();
        channel.stop();
    }
    return run;
}

void BM_ThroughputDrained(benchmark::State& state)
{
    for (auto _ : state) {
        const Run run = offerFrames(true, 3s, 0ns);
        state.counters["frames_per_s"] = run.framesPerSecond;
        state.counters["frames_per_s_yardstick_min"] = 60;
    }
}
BENCHMARK(BM_ThroughputDrained)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SixtyFramesPerSecondDrained(benchmark::State& state)
{
    for (auto _ : state) {
        const Run run = offerFrames(true, 4s, std::chrono::nanoseconds(1s) / 60);
        state.counters["frames_per_s"] = run.framesPerSecond;
        state.counters["writer_cores"] = run.writerCores;
        state.counters["writer_cores_yardstick_max"] = 0.5;
        state.counters["enqueue_p50_ms"] = run.enqueueP50Ms;
        state.counters["enqueue_p99_ms"] = run.enqueueP99Ms;
        state.counters["enqueue_p99_ms_yardstick_max"] = 3;
    }
}
BENCHMARK(BM_SixtyFramesPerSecondDrained)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SixtyFramesPerSecondStalled(benchmark::State& state)
{
    for (auto _ : state) {
        const Run run = offerFrames(false, 4s, std::chrono::nanoseconds(1s) / 60);
        state.counters["enqueue_p50_ms"] = run.enqueueP50Ms;
        state.counters["enqueue_p99_ms"] = run.enqueueP99Ms;
        state.counters["enqueue_p99_ms_yardstick_max"] = 3;
    }
}
BENCHMARK(BM_SixtyFramesPerSecondStalled)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
