// Reading the controller's `states` (the QML re-reads it on every change) with 64 phones and 64
// handshakes waiting behind a closed gate; goal: under 0.5 ms a read. Beside it, two yardsticks
// from the same run: the floor, the device model's list with each record's id read (what any read
// of the states must walk), and the same list with one record look-up by id per phone (what a
// read through `stateFor` per phone adds).
#include "support/BenchApplication.h"
#include "support/LatencySpread.h"
#include "control/UsbControlController.h"
#include "devices/DeviceModel.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr double GoalMs = 0.5;
constexpr int Phones = 64;

using tavrin::bench::percentile;

template <typename Work>
std::vector<double> timed(int runs, Work work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return times;
}

void StatesWithSixtyFourQueuedPhones(benchmark::State& state)
{
    tavrin::bench::application("bench_control_states");
    DeviceModel model;
    QVariantList records;
    for (int i = 0; i < Phones; ++i)
        records << QVariantMap{{"id", QStringLiteral("phone-%1").arg(i)},
                               {"udid", QStringLiteral("00008110-000A1B2C3D4E%1").arg(i, 4, 16, QLatin1Char('0')).toUpper()},
                               {"name", QStringLiteral("iPhone %1").arg(i)}, {"osVersion", "17.4"}, {"source", "USB"}, {"state", "仅投屏"}};
    model.setDevices(records);
    UsbControlController controller(&model, nullptr, nullptr);
    controller.setUsbTransitionBlocked(true);
    for (int i = 0; i < Phones; ++i)
        controller.connectDevice(QStringLiteral("phone-%1").arg(i));
    std::vector<double> reads;
    std::vector<double> floor;
    std::vector<double> lookups;
    int entries = 0;
    for (auto _ : state) {
        reads = timed(2000, [&] { entries = static_cast<int>(controller.states().size()); });
        floor = timed(2000, [&] {
            for (const QVariant& entry : model.devices())
                benchmark::DoNotOptimize(entry.toMap().value("id").toString());
        });
        lookups = timed(2000, [&] {
            for (const QVariant& entry : model.devices())
                benchmark::DoNotOptimize(model.deviceById(entry.toMap().value("id").toString()));
        });
    }
    const double p50 = percentile(reads, 0.5);
    const double p99 = percentile(reads, 0.99);
    state.counters["p50_ms"] = p50;
    std::printf("states with %d phones and %zu queued requests (%d entries): p50 %.3f ms, p99 %.3f ms (goal < %.1f ms: %s); "
                "yardsticks: the device model's list alone p50 %.3f ms, p99 %.3f ms; the list with a look-up by id per "
                "phone p50 %.3f ms, p99 %.3f ms\n",
                Phones, static_cast<std::size_t>(controller.queuedRequests().size()), entries, p50, p99, GoalMs,
                p50 < GoalMs ? "met" : "missed", percentile(floor, 0.5), percentile(floor, 0.99), percentile(lookups, 0.5),
                percentile(lookups, 0.99));
}
BENCHMARK(StatesWithSixtyFourQueuedPhones)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
