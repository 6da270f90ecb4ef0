// Mirroring sessions of phone-sized streams (1170 x 2532 at 60 frames per second, played by the
// test build of the core) for 1, 4, 8 and 16 sessions at once: the GUI thread's CPU time per
// delivered frame (every hand-over, signal and table change it runs, over all frames it took),
// beside its goal of 0.1 ms, and the frame versions per second of each session, beside its goal
// of 55, with the session count where either figure first misses its goal.
#include "support/BenchApplication.h"
#include "support/ThreadCpuTime.h"
#include "devices/DeviceModel.h"
#include "devices/MirrorCoreBridge.h"
#include "platform/environment.h"
#include "usb/UsbFrameProvider.h"
#include "usb/UsbProjectionController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <thread>

namespace {

constexpr double GoalGuiMsPerFrame = 0.1;
constexpr double GoalVersionsPerSecond = 55.0;
constexpr int MeasuredMs = 5000;

struct Figures {
    double guiMsPerFrame = 0;
    double slowestVersionsPerSecond = 0;
    double meanVersionsPerSecond = 0;
};
std::map<int, Figures> results;

// The GUI thread as the workbench runs it: an event loop that wakes for every posted hand-over
// (QTest::qWait would look only every few milliseconds).
void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString displayId(int index)
{
    return QStringLiteral("%1").arg(index + 1, 3, 10, QLatin1Char('0'));
}

MirrorCoreBridge& core()
{
    tavrin::bench::application("projection_sessions_benchmark");
    QStandardPaths::setTestModeEnabled(true);
    // Chosen before the library is loaded: the played stream and a log that goes nowhere.
    platform::env::set("TAVRIN_SCRIPTED_STREAM", "1170x2532@60");
    platform::env::set("TAVRIN_LOG_FILE", "/dev/null");
    platform::env::set("TAVRIN_RUNTIME_DIR", TAVRIN_SCRIPTED_CORE_DIR);
    static MirrorCoreBridge bridge;
    return bridge;
}

void sessionsAtOnce(benchmark::State& state)
{
    const int count = int(state.range(0));
    MirrorCoreBridge& bridge = core();
    if (!bridge.isLoaded()) {
        state.SkipWithError(bridge.loadError().toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        DeviceModel model;
        QVariantList phones;
        for (int i = 0; i < count; ++i)
            phones.append(QVariantMap{{"id", displayId(i)},
                                      {"udid", QStringLiteral("00008110-%1").arg(i + 1, 16, 16, QLatin1Char('0'))},
                                      {"source", "USB"},
                                      {"state", "待投屏"}});
        model.setDevices(phones);
        UsbFrameProvider provider;
        UsbProjectionController controller(&bridge, &model, &provider);
        for (int i = 0; i < count; ++i)
            controller.start(displayId(i));
        QElapsedTimer startUp;
        startUp.start();
        const auto allStreaming = [&] {
            for (int i = 0; i < count; ++i)
                if (!controller.streaming(displayId(i)))
                    return false;
            return true;
        };
        while (!allStreaming() && startUp.elapsed() < 60000)
            runEventLoop(10);
        if (!allStreaming()) {
            state.SkipWithError("the sessions did not all stream within 60 s");
            return;
        }
        runEventLoop(500); // past the start-up burst

        const QVariantMap before = controller.frameVersions();
        const double cpuBefore = tavrin::bench::threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        runEventLoop(MeasuredMs);
        const double seconds = double(wall.elapsed()) / 1e3;
        const double cpuMs = tavrin::bench::threadCpuMs() - cpuBefore;
        const QVariantMap after = controller.frameVersions();

        long delivered = 0;
        double slowest = 1e9;
        for (int i = 0; i < count; ++i) {
            const int frames = after.value(displayId(i)).toInt() - before.value(displayId(i)).toInt();
            delivered += frames;
            slowest = std::min(slowest, double(frames) / seconds);
        }
        Figures figures;
        figures.guiMsPerFrame = delivered ? cpuMs / double(delivered) : 0;
        figures.slowestVersionsPerSecond = slowest;
        figures.meanVersionsPerSecond = double(delivered) / seconds / count;
        results[count] = figures;
        state.counters["gui_ms_per_frame"] = figures.guiMsPerFrame;
        state.counters["goal_gui_ms_per_frame"] = GoalGuiMsPerFrame;
        state.counters["slowest_versions_per_s"] = figures.slowestVersionsPerSecond;
        state.counters["mean_versions_per_s"] = figures.meanVersionsPerSecond;
        state.counters["goal_versions_per_s"] = GoalVersionsPerSecond;
        for (int i = 0; i < count; ++i)
            controller.stop(displayId(i));
        QElapsedTimer ending;
        ending.start();
        while (ending.elapsed() < 20000) {
            bool live = false;
            for (int i = 0; i < count; ++i)
                live = live || controller.active(displayId(i));
            if (!live)
                break;
            runEventLoop(10);
        }
    }
}

BENCHMARK(sessionsAtOnce)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond);

void printWhereItBends()
{
    std::printf("\n%8s %18s %10s %22s %10s\n", "sessions", "gui ms per frame", "goal", "slowest versions/s", "goal");
    int bends = 0;
    for (const auto& [count, figures] : results) {
        std::printf("%8d %18.4f %10.1f %22.1f %10.0f\n", count, figures.guiMsPerFrame, GoalGuiMsPerFrame,
                    figures.slowestVersionsPerSecond, GoalVersionsPerSecond);
        if (!bends && (figures.guiMsPerFrame >= GoalGuiMsPerFrame ||
                       figures.slowestVersionsPerSecond < GoalVersionsPerSecond))
            bends = count;
    }
    if (bends)
        std::printf("bends at %d sessions: the first count that misses a goal (on %u hardware threads)\n", bends,
                    std::thread::hardware_concurrency());
    else
        std::printf("meets both goals up to %d sessions\n", results.empty() ? 0 : results.rbegin()->first);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printWhereItBends();
    return 0;
}
