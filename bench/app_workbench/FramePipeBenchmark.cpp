// Phone-sized raw frames (1170×2532 BGRA, 11.8 MB each) through a job's input pipe to a child that
// reads and discards them, from the event loop as the frame pump writes them: the pipe of the
// system's default size against the 1 MiB pipe the FFmpeg jobs ask for. Yardstick: 60 frames a
// second, the fastest output rate offered, which the pipe must carry with room to spare for the
// encoder.
#include "support/BenchApplication.h"
#include "process/ChildProcess.h"
#include "workbench/FfmpegTool.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int width = 1170;
constexpr int height = 2532;
constexpr double yardstickFps = 60.0;

QCoreApplication& application() { return tavrin::bench::application("frame_pipe_benchmark"); }

void framesThroughThePipe(benchmark::State& state)
{
    application();
    const auto pipeBytes = static_cast<std::size_t>(state.range(0));
    auto options = ffmpeg::launchOptions(QStringLiteral("/bin/cat"), {});
    options.inputPipeSize = pipeBytes;
    ChildProcess child;
    if (!child.start(options)) {
        state.SkipWithError("cat could not be started");
        return;
    }
    const QByteArray frame(width * height * 4, '\x7f');
    QElapsedTimer clock;
    clock.start();
    qint64 frames = 0;
    for (auto _ : state) {
        child.enqueue(frame);
        while (child.pendingInput() > 0 && child.running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ++frames;
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    child.closeInput();
    child.waitForFinished(5000);
    state.counters["frames_per_second"] = static_cast<double>(frames) / seconds;
    state.counters["yardstick_fps"] = yardstickFps;
    state.counters["pipe_KiB"] = static_cast<double>(pipeBytes == 0 ? 64 * 1024 : pipeBytes) / 1024.0;
}

} // namespace

// 0: the system's default (64 KiB).
BENCHMARK(framesThroughThePipe)->Arg(0)->Arg(static_cast<long>(ffmpeg::InputPipeBytes))->Unit(benchmark::kMillisecond)->MinTime(2.0);
