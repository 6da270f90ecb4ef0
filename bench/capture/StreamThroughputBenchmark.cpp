// Assembler and session throughput on a recorded phone stream: 60 fps H.264 at 1170x2532 with
// 48 kHz stereo audio beside it. The "share_of_core_at_60fps" counter is the fraction of one
// core the protocol side costs when the phone sends 60 frames a second (printed with an SI
// prefix: 262u is 0.026%).
#include "sim/phone_stream/LoopbackStreamDriver.h"
#include "sim/phone_stream/SimulatedStreamPhone.h"
#include "sim/phone_stream/VideoFixture.h"
#include "capture/QuickTimePacketAssembler.h"
#include "capture/QuickTimeSession.h"
#include "platform/environment.h"

#include <benchmark/benchmark.h>

#include <span>

namespace {

constexpr std::size_t kRecordedFrames = 240;

struct Recording {
    std::vector<std::uint8_t> bytes;
    std::size_t frames = 0;
};

const Recording& recording()
{
    static const Recording recorded = [] {
        platform::env::set("TAVRIN_LOG_FILE", "/dev/null");
        static const sim::VideoFixture fixture = sim::VideoFixture::load("h264_high_1170x2532");
        sim::StreamPhoneOptions options;
        options.video = &fixture;
        options.frameLimit = kRecordedFrames;
        sim::SimulatedStreamPhone phone(options);
        capture::QuickTimeSessionConfig config;
        config.audio = true;
        capture::QuickTimeSession session(config);
        sim::LoopbackStreamDriver driver(phone, session);
        phone.start();
        driver.run();
        return Recording{driver.phoneBytes(), driver.videoSamples().size()};
    }();
    return recorded;
}

void replayStream(benchmark::State& state)
{
    const Recording& recorded = recording();
    const auto readSize = static_cast<std::size_t>(state.range(0));
    std::size_t packets = 0;
    for (auto _ : state) {
        capture::QuickTimeSessionConfig config;
        config.audio = true;
        capture::QuickTimeSession session(config);
        capture::QuickTimePacketAssembler assembler;
        const std::span<const std::uint8_t> bytes(recorded.bytes);
        for (std::size_t at = 0; at < bytes.size(); at += readSize) {
            for (const capture::QuickTimePacket& packet : assembler.push(bytes.subspan(at, std::min(readSize, bytes.size() - at)))) {
                benchmark::DoNotOptimize(session.handlePacket(packet));
                ++packets;
            }
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(recorded.bytes.size() * state.iterations()));
    state.counters["packets_per_s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(recorded.frames) * iterations, benchmark::Counter::kIsRate);
    // Seconds of work per second of 60 fps video: the time taken over the seconds of video replayed.
    state.counters["share_of_core_at_60fps"] = benchmark::Counter(
        static_cast<double>(recorded.frames) * iterations / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(replayStream)->Arg(16384)->Arg(512 * 1024)->Unit(benchmark::kMillisecond);

} // namespace
