// One tick of the wireless device poll on the GUI thread with 16 connected AirPlay senders and
// nothing changed since the last tick (the receiver's status, the list's size query and fetch,
// 16 display ids, the records and the model's comparison), over the fake core library, beside
// its goal of 0.2 ms.
#include "support/BenchApplication.h"
#include "support/ThreadCpuTime.h"
#include "FakeCoreLibrary.h"

#include "devices/DeviceIdentityStore.h"
#include "devices/DeviceModel.h"
#include "devices/MirrorCoreBridge.h"
#include "platform/environment.h"
#include "shell/LocalConfigStore.h"
#include "support/TempDir.h"
#include "usb/UsbFrameProvider.h"
#include "usb/UsbProjectionController.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

constexpr double GoalTickMs = 0.2;
constexpr int Senders = 16;

double measuredTickMs = -1;
double measuredCpuTickMs = -1;

class PollingController : public UsbProjectionController {
public:
    using UsbProjectionController::UsbProjectionController;
    void tick() { refreshWirelessDevices(); }
};

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void unchangedTick(benchmark::State& state)
{
    tavrin::bench::application("wireless_poll_benchmark");
    tavrin::test::TempDir scratch;
    // The fake core beside a host program, as the binding looks for the receiver's host.
    const std::filesystem::path fakeFolder = tavrin::test::fakeCoreFolder(QStringLiteral("complete")).toStdString();
    std::filesystem::create_directories(scratch / "runtime" / "Wireless");
    std::filesystem::copy_file(fakeFolder / "libTavrin.Core.so", scratch / "runtime" / "libTavrin.Core.so");
    std::ofstream(scratch / "runtime" / "Wireless" / "Tavrin.WirelessHost") << "";
    platform::env::set("TAVRIN_RUNTIME_DIR", (scratch / "runtime").string());
    platform::env::set("XDG_CONFIG_HOME", (scratch / "config").string());

    MirrorCoreBridge bridge;
    if (!bridge.isLoaded()) {
        state.SkipWithError(bridge.loadError().toUtf8().constData());
        return;
    }
    tavrin::test::FakeCore fake(QString::fromStdString((scratch / "runtime").string()));
    QList<QPair<QString, QString>> senders;
    for (int i = 0; i < Senders; ++i)
        senders.append({QStringLiteral("airplay://5A:1B:2C:3D:4E:%1").arg(i, 2, 16, QLatin1Char('0')),
                        QStringLiteral("iPhone %1").arg(i)});
    fake.setWirelessSenders(senders);
    fake.scriptWireless(0, 0, 1, 1);
    // Sessions that fail at once: the senders stay listed and the ticks measured start none.
    FakeSessionScript failing;
    failing.createResult = -1;
    fake.scriptSession(failing);

    LocalConfigStore config;
    DeviceIdentityStore identities(&config);
    DeviceModel model;
    UsbFrameProvider provider;
    PollingController controller(&bridge, &model, &provider);
    controller.setIdentityStore(&identities);
    controller.startWirelessReceiver();
    controller.tick();
    runEventLoop(300);
    if (model.devices().size() != Senders) {
        state.SkipWithError("the senders were not listed");
        return;
    }

    std::int64_t ticks = 0;
    const double cpuBefore = tavrin::bench::threadCpuMs();
    for (auto _ : state) {
        controller.tick();
        ++ticks;
    }
    measuredCpuTickMs = (tavrin::bench::threadCpuMs() - cpuBefore) / double(ticks);
    state.counters["gui_cpu_ms_per_tick"] = measuredCpuTickMs;
    state.counters["goal_ms_per_tick"] = GoalTickMs;
    if (model.devices().size() != Senders)
        state.SkipWithError("the list changed while it was measured");
}

BENCHMARK(unchangedTick)->Unit(benchmark::kMicrosecond);

class TickReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred)
                measuredTickMs = run.GetAdjustedRealTime() / 1e3;
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TickReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\npoll tick, %d senders, nothing changed: %.4f ms wall, %.4f ms GUI-thread CPU (goal %.1f ms): %s\n",
                Senders, measuredTickMs, measuredCpuTickMs, GoalTickMs,
                measuredTickMs >= 0 && measuredTickMs < GoalTickMs ? "meets the goal" : "misses the goal");
    return 0;
}
