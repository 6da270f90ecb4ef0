// Process CPU per presented frame while a preview shows a phone's 1170 × 2532 picture in a
// 600 × 1300 window at its 60 fps pacing, a new frame arriving for every draw. The process CPU
// counts the render thread and the software rasteriser's workers; the feeding thread only waits.
#include "PreviewTestSupport.h"

#include "media/PreviewRenderer.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// One server for the whole run: the previews' drawing connection stays with the first server.
tavrin::test::PrivateXServer& xServer()
{
    static tavrin::test::PrivateXServer server;
    return server;
}

void previewFrameAt60Fps(benchmark::State& state)
{
    tavrin::test::PrivateXServer& server = xServer();
    if (!server.running()) {
        state.SkipWithError("no private X server");
        return;
    }
    tavrin::test::TestWindow window(server.display(), 600, 1300);
    tavrin::test::FrameFeed feed;
    const auto picture = tavrin::test::solidFrame(1170, 2532, 128, 100, 160, 1, true);
    feed.publish(picture);
    media::PreviewRenderer renderer(window.handle(), feed.source());
    renderer.setRenderFpsLimit(60);
    tavrin::test::waitUntil([&] { return renderer.renderedFrames() >= 1; });

    std::int64_t timestamp = 1;
    const std::uint64_t firstCount = renderer.renderedFrames();
    const double firstCpu = processCpuSeconds();
    for (auto _ : state) {
        auto frame = picture;
        frame.timestamp = ++timestamp;
        const std::uint64_t before = renderer.renderedFrames();
        feed.publish(std::move(frame));
        tavrin::test::waitUntil([&] { return renderer.renderedFrames() > before; });
    }
    const double cpu = processCpuSeconds() - firstCpu;
    const auto presented = double(renderer.renderedFrames() - firstCount);
    state.counters["cpu_ms_per_frame"] = presented > 0 ? cpu * 1000.0 / presented : 0.0;
    state.counters["presented_fps"] = benchmark::Counter(presented, benchmark::Counter::kIsRate);
}
BENCHMARK(previewFrameAt60Fps)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
