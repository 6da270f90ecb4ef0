// From a touch given to a control session to the frame its bridge has read, against the stand-in
// bridge: "down" and "up" for one phone (goal: p99 under 1 ms), and sixteen phones dragging at
// the rate of a 1 kHz pointer, whose GUI-thread time must stay under 5% of one core. Beside each
// figure: its goal and yardsticks from the same run (the session's own time inside each touch
// call and the same frames written into a bare pipe to the stand-in; the same 1 ms timer loop
// without touches).
#include "support/BenchApplication.h"
#include "support/LatencySpread.h"
#include "support/ThreadCpuTime.h"
#include "app_control/ControlBench.h"

#include "platform/environment.h"
#include "platform/process.h"
#include "protocol/BridgeFrameCodec.h"
#include "protocol/BridgeInputFrames.h"
#include "support/ProcessReaper.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace tavrin::test;

namespace {

constexpr double GoalP99Ms = 1.0;
constexpr double GoalCorePercent = 5.0;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The CPU time of the calling (GUI) thread alone.
bool waitUntil(const std::function<bool()>& condition, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

using tavrin::bench::percentile;

// The same touch frames written straight into a second stand-in's input pipe at the same pace,
// without a session: what the pipe and this machine's scheduling of the reading process take.
std::vector<double> barePipeLatencies(int count)
{
    QTemporaryDir folder;
    platform::process::LaunchOptions options;
    options.program = TAVRIN_STANDIN_APP_FOLDER "/tools/UsbTouchBridge";
    options.arguments = {"--usb"};
    platform::env::Block environment = platform::env::snapshot();
    environment.emplace_back("TAVRIN_STANDIN_FOLDER", folder.path().toStdString());
    options.environment = std::move(environment);
    options.input = platform::process::Stream::Pipe;
    const auto reader = platform::process::spawn(options);
    std::vector<qint64> given(static_cast<std::size_t>(count) + 1);
    for (int i = 1; i <= count; ++i) {
        bridge::TouchBatchFrame frame;
        frame.generation = 1;
        frame.seq = static_cast<std::uint64_t>(i);
        frame.timestampNs = nowNs();
        frame.points.push_back({0, i % 2 ? bridge::TouchAction::Down : bridge::TouchAction::Up, 0.5, 0.5});
        const std::string bytes = bridge::encodeFrame(bridge::toJson(frame));
        given[static_cast<std::size_t>(i)] = nowNs();
        reader->write(bytes.data(), bytes.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // It records every frame, then ends with its input.
    reader->closeInput();
    if (reader->wait(std::chrono::seconds(10)).outcome != platform::process::WaitResult::Outcome::Exited)
        tavrin::test::endChild(reader.get());
    std::vector<double> latencies;
    for (const QJsonObject& line : standInRecords(folder)) {
        if (!line.contains(QStringLiteral("readNs")))
            continue;
        const auto seq = static_cast<std::size_t>(line.value("body").toObject().value("seq").toInteger());
        if (seq >= 1 && seq < given.size())
            latencies.push_back(static_cast<double>(static_cast<qint64>(line.value("readNs").toDouble()) - given[seq]) / 1e6);
    }
    return latencies;
}

std::unique_ptr<ControlBench> readyBench()
{
    auto bench = std::make_unique<ControlBench>();
    startReady(*bench, {out(readyEvent())});
    if (!waitUntil([&] { return bench->session->ready(); }, 10000))
        return nullptr;
    return bench;
}

QCoreApplication& application() { return tavrin::bench::application("bench_control_input"); }

void TouchToFrameReadByTheBridge(benchmark::State& state)
{
    application();
    constexpr int Touches = 1000;
    std::vector<double> latencies;
    std::vector<double> callTimes;
    for (auto _ : state) {
        auto bench = readyBench();
        if (!bench) {
            state.SkipWithError("the stand-in bridge did not get ready");
            return;
        }
        std::vector<qint64> given(Touches + 1);
        std::vector<qint64> written(Touches + 1);
        for (int i = 1; i <= Touches; ++i) {
            given[i] = nowNs();
            bench->session->touch(QStringLiteral("phone-1"), i % 2 ? QStringLiteral("down") : QStringLiteral("up"), 0.5, 0.5);
            written[i] = nowNs();
            // One touch at a time: the figure is the latency of each, not of a queue. The GUI
            // thread waits in its event loop meanwhile, as it does between pointer events.
            QEventLoop pause;
            QTimer::singleShot(2, Qt::PreciseTimer, &pause, &QEventLoop::quit);
            pause.exec();
        }
        if (!waitUntil([&] { return bench->frames().size() >= Touches; }, 20000)) {
            state.SkipWithError("not every frame reached the bridge");
            return;
        }
        for (const QJsonObject& frame : bench->frames()) {
            const qint64 seq = frame.value("body").toObject().value("seq").toInteger();
            const auto read = static_cast<qint64>(frame.value("readNs").toDouble());
            latencies.push_back(static_cast<double>(read - given[seq]) / 1e6);
            callTimes.push_back(static_cast<double>(written[seq] - given[seq]) / 1e6);
        }
    }
    const std::vector<double> barePipe = barePipeLatencies(Touches);
    const double p50 = percentile(latencies, 0.5);
    const double p99 = percentile(latencies, 0.99);
    state.counters["p99_ms"] = p99;
    std::printf("touch down/up to the frame read by the bridge: p50 %.3f ms, p99 %.3f ms (goal p99 < %.1f ms: %s); "
                "yardsticks: the session's own time in the touch call p50 %.3f ms, p99 %.3f ms; the same frames "
                "written straight into a stand-in's pipe, without a session, p50 %.3f ms, p99 %.3f ms\n",
                p50, p99, GoalP99Ms, p99 < GoalP99Ms ? "met" : "missed", percentile(callTimes, 0.5),
                percentile(callTimes, 0.99), percentile(barePipe, 0.5), percentile(barePipe, 0.99));
}
BENCHMARK(TouchToFrameReadByTheBridge)->Iterations(1)->Unit(benchmark::kMillisecond);

void SixteenPhonesDragging(benchmark::State& state)
{
    application();
    constexpr int Phones = 16;
    constexpr int DragMs = 3000;
    double corePercent = 0;
    double idlePercent = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<ControlBench>> benches;
        for (int i = 0; i < Phones; ++i) {
            auto bench = readyBench();
            if (!bench) {
                state.SkipWithError("a stand-in bridge did not get ready");
                return;
            }
            benches.push_back(std::move(bench));
        }
        // The yardstick: the same loop without touches.
        const auto measure = [&](bool drag) {
            int step = 0;
            QTimer pointer;
            pointer.setTimerType(Qt::PreciseTimer);
            pointer.setInterval(1);
            QObject::connect(&pointer, &QTimer::timeout, [&] {
                ++step;
                if (drag)
                    for (auto& bench : benches)
                        bench->session->touch(QStringLiteral("phone-1"), QStringLiteral("move"), (step % 1000) / 1000.0, 0.5);
            });
            QEventLoop loop;
            QTimer::singleShot(DragMs, &loop, &QEventLoop::quit);
            const double cpuStart = tavrin::bench::threadCpuMs();
            const qint64 wallStart = nowNs();
            pointer.start();
            loop.exec();
            const double cpuMs = tavrin::bench::threadCpuMs() - cpuStart;
            return 100.0 * cpuMs / (static_cast<double>(nowNs() - wallStart) / 1e6);
        };
        idlePercent = measure(false);
        corePercent = measure(true);
        for (auto& bench : benches)
            frames += static_cast<std::size_t>(bench->frames().size());
    }
    state.counters["core_percent"] = corePercent;
    std::printf("16 phones dragging at 1 kHz for %d ms: GUI thread %.2f%% of one core (goal < %.0f%%: %s), %zu move frames "
                "(at most one per phone every 8 ms); yardstick, the same 1 ms timer without touches: %.2f%%\n",
                DragMs, corePercent, GoalCorePercent, corePercent < GoalCorePercent ? "met" : "missed", frames, idlePercent);
}
BENCHMARK(SixteenPhonesDragging)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
