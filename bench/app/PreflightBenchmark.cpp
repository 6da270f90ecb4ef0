// The projection preflight's `check` for 64 phones whose ready results stand, as the connection
// workflow's tick and the views call it over and over: goal under 20 µs per phone. Beside it, from
// the same run, the yardsticks of what one check cannot avoid: the look-up of the phone's record
// in the device model and the test that the switch tool is still beside the program.
#include "support/BenchApplication.h"
#include "devices/DeviceModel.h"
#include "devices/MirrorCoreBridge.h"
#include "devices/UsbCoreWorker.h"
#include "usb/UsbDriverManager.h"
#include "usb/UsbProjectionPreflight.h"

#include "platform/environment.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr int phoneCount = 64;
constexpr double goalMicrosecondsPerPhone = 20.0;

QCoreApplication& application() { return tavrin::bench::application("preflight_benchmark"); }

QString idOf(int i)
{
    return QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
}

QVariantList phones()
{
    QVariantList list;
    for (int i = 1; i <= phoneCount; ++i)
        list.append(QVariantMap{{QStringLiteral("id"), idOf(i)},
                                {QStringLiteral("udid"), QStringLiteral("00008030-%1").arg(i, 16, 16, QLatin1Char('0'))},
                                {QStringLiteral("name"), QStringLiteral("Phone %1").arg(i)},
                                {QStringLiteral("source"), QStringLiteral("USB")},
                                {QStringLiteral("state"), QStringLiteral("待投屏")},
                                {QStringLiteral("presence"), QStringLiteral("Present")},
                                {QStringLiteral("connectionEpoch"), QVariant::fromValue<quint64>(1)}});
    return list;
}

// The start-up's objects with every phone found ready. The environment answer is handed in, so
// the figures hold the preflight alone; the real probes the checks sent answer later and are
// dropped as stale.
struct Bench {
    Bench()
    {
        const auto scratch = platform::paths::temporaryDirectory() / "tavrin-preflight-benchmark";
        std::filesystem::create_directories(scratch);
        folder = QString::fromStdString(scratch.string());
        std::ofstream(scratch / "Tavrin.UsbConfigurationSwitch") << "#!/bin/sh\n";
        platform::env::set("TAVRIN_LOG_FILE", (scratch / "tavrin.log").string());
        platform::env::set("TAVRIN_RUNTIME_DIR", TAVRIN_CORE_RUNTIME_DIR);
        bridge = std::make_unique<MirrorCoreBridge>();
        worker = std::make_unique<UsbCoreWorker>(bridge.get());
        silent = std::make_unique<UsbCoreWorker>(nullptr);
        silent->beginShutdown();
        drivers = std::make_unique<UsbDriverManager>(silent.get(), nullptr, platform::systemClock(), folder);
        drivers->environmentChecked(1, {{"result", 0}, {"appleInstalled", true}, {"appleRunning", true}, {"standardMux", true}});
        model.setDevices(phones());
        preflight = std::make_unique<UsbProjectionPreflight>(worker.get(), &model, drivers.get(), nullptr,
                                                             platform::systemClock(), folder);
        for (int i = 1; i <= phoneCount; ++i)
            preflight->check(idOf(i));
        for (int i = 1; i <= phoneCount; ++i)
            preflight->libusbCheckFinished(static_cast<quint64>(i), idOf(i), 0, true);
    }
    ~Bench()
    {
        worker->beginShutdown();
    }
    bool allReady() const
    {
        for (int i = 1; i <= phoneCount; ++i)
            if (!preflight->readyFor(idOf(i)))
                return false;
        return true;
    }

    QString folder;
    std::unique_ptr<MirrorCoreBridge> bridge;
    std::unique_ptr<UsbCoreWorker> worker;
    std::unique_ptr<UsbCoreWorker> silent;
    std::unique_ptr<UsbDriverManager> drivers;
    DeviceModel model;
    std::unique_ptr<UsbProjectionPreflight> preflight;
};

// Seconds per phone (printed with the unit's prefix: "1.5u" is 1.5 µs).
void perPhone(benchmark::State& state)
{
    state.counters["per_phone"] = benchmark::Counter(static_cast<double>(state.iterations() * phoneCount),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void checkStandingResults(benchmark::State& state)
{
    application();
    Bench bench;
    if (!bench.bridge->isLoaded() || !bench.allReady()) {
        state.SkipWithError("the phones were not ready before the run");
        return;
    }
    for (auto _ : state)
        for (int i = 1; i <= phoneCount; ++i)
            bench.preflight->check(idOf(i));
    if (!bench.allReady())
        state.SkipWithError("a standing result changed during the run");
    perPhone(state);
    state.counters["goal_per_phone"] = goalMicrosecondsPerPhone / 1e6;
}
BENCHMARK(checkStandingResults)->Unit(benchmark::kMicrosecond);

void yardstickRecordLookup(benchmark::State& state)
{
    application();
    DeviceModel model;
    model.setDevices(phones());
    for (auto _ : state)
        for (int i = 1; i <= phoneCount; ++i)
            benchmark::DoNotOptimize(model.deviceById(idOf(i)));
    perPhone(state);
}
BENCHMARK(yardstickRecordLookup)->Unit(benchmark::kMicrosecond);

void yardstickSwitchToolTest(benchmark::State& state)
{
    application();
    Bench bench;
    const QString tool = bench.folder + QStringLiteral("/Tavrin.UsbConfigurationSwitch");
    for (auto _ : state)
        for (int i = 1; i <= phoneCount; ++i)
            benchmark::DoNotOptimize(QFileInfo(tool).isFile());
    perPhone(state);
}
BENCHMARK(yardstickSwitchToolTest)->Unit(benchmark::kMicrosecond);

} // namespace
