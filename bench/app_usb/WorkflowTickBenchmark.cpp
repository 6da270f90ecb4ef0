// The connection workflow with 64 phones that have all reached "Ready": one tick (goal: under
// 1 ms), and 60 s of settled flows on the 1 s tick (goal: under 1% of one core). Beside each
// figure, a yardstick from the same run: the device model's own share of a pass (its list and
// one record look-up per phone, which every tick needs).
#include "support/BenchApplication.h"
#include "support/LatencySpread.h"
#include "support/ThreadCpuTime.h"
#include "app_usb/WorkflowDoubles.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace tavrin::test;

namespace {

constexpr int Phones = 64;
constexpr double GoalTickMs = 1.0;
constexpr double GoalCorePercent = 1.0;
constexpr int SettledSeconds = 60;

QCoreApplication& application() { return tavrin::bench::application("bench_workflow_tick"); }

using tavrin::bench::percentile;

// 64 phones taken through inspection, start, picture and control to "Ready".
void settle(WorkflowBench& bench)
{
    QVariantList phones;
    for (int phone = 0; phone < Phones; ++phone)
        phones.append(wiredPhone(QStringLiteral("%1").arg(phone + 1, 3, 10, QLatin1Char('0')),
                                 QStringLiteral("00008110-%1").arg(phone + 1, 16, 16, QLatin1Char('0')).toUpper()));
    bench.setPhones(phones);
    bench.settle();
    for (const QVariant& phone : phones) {
        const QString id = phone.toMap().value(QStringLiteral("id")).toString();
        bench.control.finishInspection(id);
    }
    // One start at a time: each phone's session streams as soon as it started.
    bench.projection.onStart = [&bench](const QString& id) { bench.projection.stream(id); };
    bench.control.onHandshake = [&bench](const QString& id, bool connect) {
        if (connect)
            bench.control.endHandshake(id, true, QStringLiteral("控制已就绪。"));
    };
    for (int second = 0; second < 10; ++second)
        bench.tick();
}

void SixtyFourSettledPhones(benchmark::State& state)
{
    application();
    WorkflowBench bench;
    settle(bench);
    int ready = 0;
    for (const QVariant& status : bench.coordinator->statuses())
        ready += status.toMap().value(QStringLiteral("phase")).toString() == QLatin1String("Ready") ? 1 : 0;

    std::vector<double> ticks;
    std::vector<double> yardstick;
    for (auto _ : state) {
        for (int sample = 0; sample < 2000; ++sample) {
            bench.clock.advance(std::chrono::milliseconds(1000));
            const auto begin = std::chrono::steady_clock::now();
            bench.coordinator->tick();
            ticks.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());

            const auto listBegin = std::chrono::steady_clock::now();
            for (const QVariant& entry : bench.model.devices())
                benchmark::DoNotOptimize(bench.model.deviceById(entry.toMap().value(QStringLiteral("id")).toString()));
            yardstick.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - listBegin).count());
        }
    }
    const double p50 = percentile(ticks, 0.5);
    const double p99 = percentile(ticks, 0.99);
    state.counters["tick_p50_ms"] = p50;
    std::printf("tick with %d phones (%d Ready): p50 %.3f ms, p99 %.3f ms (goal < %.1f ms: %s); "
                "yardstick, the device model's list and look-ups alone: p50 %.3f ms, p99 %.3f ms\n",
                Phones, ready, p50, p99, GoalTickMs, p99 < GoalTickMs ? "met" : "missed", percentile(yardstick, 0.5),
                percentile(yardstick, 0.99));

    // Sixty seconds of the periodic tick over settled flows, in the CPU time it takes.
    const double cpuBegin = tavrin::bench::threadCpuMs();
    for (int second = 0; second < SettledSeconds; ++second) {
        bench.clock.advance(std::chrono::milliseconds(1000));
        bench.coordinator->tick();
        bench.settle(1);
    }
    const double cpuMs = tavrin::bench::threadCpuMs() - cpuBegin;
    const double listCpuBegin = tavrin::bench::threadCpuMs();
    for (int second = 0; second < SettledSeconds; ++second)
        for (const QVariant& entry : bench.model.devices())
            benchmark::DoNotOptimize(bench.model.deviceById(entry.toMap().value(QStringLiteral("id")).toString()));
    const double listCpuMs = tavrin::bench::threadCpuMs() - listCpuBegin;
    const double percent = cpuMs / (SettledSeconds * 1000.0) * 100.0;
    state.counters["settled_core_percent"] = percent;
    std::printf("%d settled flows for %d s: %.3f ms of CPU, %.4f%% of one core (goal < %.1f%%: %s); "
                "yardstick, the device model's share: %.3f ms, %.4f%%\n",
                Phones, SettledSeconds, cpuMs, percent, GoalCorePercent, percent < GoalCorePercent ? "met" : "missed",
                listCpuMs, listCpuMs / (SettledSeconds * 1000.0) * 100.0);
}
BENCHMARK(SixtyFourSettledPhones)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
