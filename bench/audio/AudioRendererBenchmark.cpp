// The audio renderer at 48 kHz stereo: the cost of one 10 ms packet through the ring and the
// gain ramp, the time from enqueue to the output's buffer on an output that consumes in real
// time, and the process CPU time per second of audio played through a real PulseAudio server.
#include "media/WasapiRenderer.h"
#include "support/PcmAudio.h"
#include "support/PulseAudioServer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t PacketFrames = 480;


std::vector<std::uint8_t> tonePacket()
{
    std::vector<std::uint8_t> packet(PacketFrames * 4);
    for (std::size_t f = 0; f < PacketFrames; ++f) {
        const auto value = static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::lround(12000 * std::sin(2.0 * M_PI * static_cast<double>(f) / 48.0))));
        for (int c = 0; c < 2; ++c) {
            packet[f * 4 + c * 2] = static_cast<std::uint8_t>(value & 0xFF);
            packet[f * 4 + c * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
    return packet;
}

void BM_PacketThroughRingAndRamp(benchmark::State& state)
{
    media::WasapiRenderer renderer(tavrin::test::pcmFormat(), true, 0.7f, 0, std::make_shared<tavrin::test::UnreachableAudioOutput>());
    const auto packet = tonePacket();
    std::vector<std::uint8_t> out(packet.size());
    float volume = 0.7f;
    for (auto _ : state) {
        renderer.enqueue(packet);
        volume = volume == 0.7f ? 0.5f : 0.7f;
        renderer.setVolume(volume);
        benchmark::DoNotOptimize(renderer.readFrames(out, PacketFrames));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PacketFrames));
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 0.01, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PacketThroughRingAndRamp);

// An output with a 20 ms buffer that plays 10 ms every 10 ms, and notes when the first
// sounding sample was handed to it.
class ClockedStream final : public platform::audio::RenderStream {
public:
    ClockedStream(platform::WakeEvent& renderEvent, std::atomic<std::int64_t>& heardAt)
        : renderEvent_(renderEvent), heardAt_(heardAt), buffer_(960 * 4)
    {
    }
    ~ClockedStream() override { stop(); }
    std::string_view mode() const override { return "clocked"; }
    std::uint64_t bufferFrames() const override { return 960; }
    std::uint64_t periodFrames() const override { return 480; }
    std::uint64_t pendingFrames() override { return pending_.load(); }
    std::span<std::uint8_t> acquireBuffer(std::uint64_t frames) override { return {buffer_.data(), frames * 4}; }
    void releaseBuffer(std::uint64_t frames, bool silent) override
    {
        if (!silent && heardAt_.load() == 0)
            for (std::size_t i = 0; i < frames * 2; ++i)
                if (buffer_[2 * i] != 0 || buffer_[2 * i + 1] != 0) {
                    heardAt_.store(std::chrono::steady_clock::now().time_since_epoch().count());
                    break;
                }
        pending_.fetch_add(frames);
    }
    void start() override
    {
        player_ = std::jthread([this](std::stop_token stop) {
            auto next = std::chrono::steady_clock::now();
            while (!stop.stop_requested()) {
                next += 10ms;
                std::this_thread::sleep_until(next);
                const std::uint64_t pending = pending_.load();
                pending_.store(pending > 480 ? pending - 480 : 0);
                renderEvent_.set();
            }
        });
    }
    void stop() override
    {
        player_.request_stop();
        if (player_.joinable())
            player_.join();
    }

private:
    platform::WakeEvent& renderEvent_;
    std::atomic<std::int64_t>& heardAt_;
    std::vector<std::uint8_t> buffer_;
    std::atomic<std::uint64_t> pending_{0};
    std::jthread player_;
};

class ClockedOutput final : public platform::audio::AudioOutput {
public:
    std::unique_ptr<platform::audio::RenderStream> openDefaultRenderStream(const platform::audio::PcmFormat&,
                                                                           platform::WakeEvent& renderEvent) override
    {
        return std::make_unique<ClockedStream>(renderEvent, heardAt);
    }
    std::atomic<std::int64_t> heardAt{0};
};

void BM_EnqueueToOutputLatency(benchmark::State& state)
{
    const auto packet = tonePacket();
    for (auto _ : state) {
        auto output = std::make_shared<ClockedOutput>();
        media::WasapiRenderer renderer(tavrin::test::pcmFormat(), true, 1.0f, 0, output);
        const auto first = std::chrono::steady_clock::now();
        auto next = first;
        while (output->heardAt.load() == 0 && std::chrono::steady_clock::now() - first < 2s) {
            renderer.enqueue(packet);
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
        const auto heard = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(output->heardAt.load()));
        state.SetIterationTime(std::chrono::duration<double>(heard - first).count());
    }
}
BENCHMARK(BM_EnqueueToOutputLatency)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_OneSecondThroughPulseAudio(benchmark::State& state)
{
    tavrin::test::PulseAudioServer server;
    if (!server.start()) {
        state.SkipWithError("PulseAudio did not start");
        return;
    }
    const auto packet = tonePacket();
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        {
            media::WasapiRenderer renderer(tavrin::test::pcmFormat(), true, 0.8f, 0);
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i < 100; ++i) {
                renderer.enqueue(packet);
                next += 10ms;
                std::this_thread::sleep_until(next);
            }
        }
        cpu += processCpuSeconds() - before;
    }
    state.counters["cpu_ms_per_audio_s"] = cpu * 1000.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OneSecondThroughPulseAudio)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
