// Synchronized touch over sixteen phones. One "move" fanned out to the sixteen targets (goal:
// under 10 µs a move): through a control that answers at once (the router's and the controller's
// own time), and on the real control controller, each session running the stand-in bridge, beside
// the yardstick of the same sixteen moves handed to that control directly. A "down" until the
// last of the sixteen bridges has read it (goal: p99 under 2 ms), beside the yardstick of one
// phone's "down" until its bridge has read it, from the same run.
#include "support/BenchApplication.h"
#include "support/LatencySpread.h"
#include "app_workbench/BridgedPhones.h"
#include "app_workbench/RecordingControl.h"

#include "workbench/SynchronizedControlController.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace tavrin::test;

namespace {

constexpr int Phones = 16;
constexpr double GoalMoveUs = 10.0;
constexpr double GoalDownP99Ms = 2.0;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool waitUntil(const std::function<bool()>& condition, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return condition();
}

using tavrin::bench::percentile;

QCoreApplication& application() { return tavrin::bench::application("bench_synchronized_touch"); }

// Sixteen ready phones, all selected, synchronization on.
struct SixteenPhones {
    SixteenPhones()
    {
        phones.connect(phones.ids);
        ready = waitUntil([&] { return phones.allReady(phones.ids); }, 60000);
        sync = std::make_unique<SynchronizedControlController>(&phones.model, phones.control.get());
        phones.model.setSelection(phones.ids);
        sync->setEnabled(true);
    }
    ~SixteenPhones() { sync.reset(); }

    // The read time of each phone's touch number `index` (0-based), or 0 while one is missing.
    qint64 lastRead(const QStringList& ids, qsizetype index) const
    {
        qint64 latest = 0;
        for (const QString& id : ids) {
            qsizetype seen = 0;
            qint64 read = 0;
            for (const ReadFrame& frame : phones.frames(id))
                if (frame.kind == QLatin1String("touch_batch") && seen++ == index)
                    read = frame.readNs;
            if (read == 0)
                return 0;
            latest = std::max(latest, read);
        }
        return latest;
    }

    BridgedPhones phones{Phones};
    bool ready = false;
    std::unique_ptr<SynchronizedControlController> sync;
};

void MoveFannedOutThroughAnInstantControl(benchmark::State& state)
{
    application();
    DeviceModel model;
    QVariantList records;
    QStringList ids;
    for (int n = 1; n <= Phones; ++n) {
        const QString id = QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
        ids << id;
        QVariantMap record = controlPhone(QStringLiteral("可控制"), QStringLiteral("00008110-000A1B2C3D4E%1").arg(n, 4, 10, QLatin1Char('0')));
        record.insert(QStringLiteral("id"), id);
        records << record;
    }
    model.setDevices(records);
    RecordingControl control(&model);
    for (const QString& id : ids)
        control.setReadyQuietly(id, true);
    SynchronizedControlController sync(&model, &control);
    model.setSelection(ids);
    sync.setEnabled(true);
    constexpr int Moves = 200000;
    std::vector<double> routed;
    for (auto _ : state) {
        sync.touch("001", "down", 0.5, 0.5);
        control.calls.reserve(Moves * Phones + 64);
        for (int i = 0; i < Moves; ++i) {
            const qint64 start = nowNs();
            sync.touch("001", "move", (i % 1000) / 1000.0, 0.5);
            routed.push_back(static_cast<double>(nowNs() - start) / 1e3);
        }
        sync.touch("001", "up", 0.5, 0.5);
    }
    const double p50 = percentile(routed, 0.5);
    state.counters["move_us"] = p50;
    std::printf("one move fanned out to %d targets through a control that answers at once: p50 %.2f µs, p99 %.2f µs "
                "(goal < %.0f µs: %s); %lld calls recorded\n",
                Phones, p50, percentile(routed, 0.99), GoalMoveUs, p50 < GoalMoveUs ? "met" : "missed",
                static_cast<long long>(control.calls.size()));
}
BENCHMARK(MoveFannedOutThroughAnInstantControl)->Iterations(1)->Unit(benchmark::kMillisecond);

void MoveFannedOutToSixteenTargets(benchmark::State& state)
{
    application();
    SixteenPhones bench;
    if (!bench.ready) {
        state.SkipWithError("the stand-in bridges did not get ready");
        return;
    }
    constexpr int Moves = 20000;
    std::vector<double> routed;
    std::vector<double> direct;
    for (auto _ : state) {
        bench.sync->touch("001", "down", 0.5, 0.5);
        if (bench.sync->lastTargetIds().size() != Phones) {
            state.SkipWithError("the down did not reach sixteen targets");
            return;
        }
        for (int i = 0; i < Moves; ++i) {
            const double x = (i % 1000) / 1000.0;
            const qint64 start = nowNs();
            bench.sync->touch("001", "move", x, 0.5);
            const qint64 middle = nowNs();
            for (const QString& id : bench.phones.ids)
                bench.phones.control->touch(id, "move", x, 0.5);
            direct.push_back(static_cast<double>(nowNs() - middle) / 1e3);
            routed.push_back(static_cast<double>(middle - start) / 1e3);
            if (i % 64 == 0)
                QCoreApplication::processEvents();
        }
        bench.sync->touch("001", "up", 0.5, 0.5);
    }
    const double p50 = percentile(routed, 0.5);
    state.counters["move_us"] = p50;
    std::printf("one move fanned out to %d targets on the real control: p50 %.2f µs, p99 %.2f µs (goal < %.0f µs: %s); "
                "yardstick, the same %d moves handed to the control directly: p50 %.2f µs, p99 %.2f µs\n",
                Phones, p50, percentile(routed, 0.99), GoalMoveUs, p50 < GoalMoveUs ? "met" : "missed", Phones,
                percentile(direct, 0.5), percentile(direct, 0.99));
}
BENCHMARK(MoveFannedOutToSixteenTargets)->Iterations(1)->Unit(benchmark::kMillisecond);

void DownUntilTheLastBridgeHasReadIt(benchmark::State& state)
{
    application();
    SixteenPhones bench;
    if (!bench.ready) {
        state.SkipWithError("the stand-in bridges did not get ready");
        return;
    }
    constexpr int Downs = 200;
    std::vector<double> all;
    std::vector<double> one;
    qsizetype touches = 0;
    for (auto _ : state) {
        // A down and an up per round; each waits for its frames so no round queues behind another.
        const auto round = [&](bool synchronized, std::vector<double>& latencies) {
            if (bench.sync->enabled() != synchronized)
                bench.sync->setEnabled(synchronized);
            const QStringList readers = synchronized ? bench.phones.ids : QStringList{"001"};
            for (int i = 0; i < Downs; ++i) {
                const qint64 given = nowNs();
                bench.sync->touch("001", "down", 0.5, 0.5);
                qint64 read = 0;
                if (!waitUntil([&] { return (read = bench.lastRead(readers, touches)) != 0; }, 5000))
                    return false;
                latencies.push_back(static_cast<double>(read - given) / 1e6);
                bench.sync->touch("001", "up", 0.5, 0.5);
                if (!waitUntil([&] { return bench.lastRead(readers, touches + 1) != 0; }, 5000))
                    return false;
                touches += 2;
            }
            return true;
        };
        if (!round(true, all)) {
            state.SkipWithError("a bridge did not read its frames");
            return;
        }
        // The phones other than 001 fall behind by the rounds without them; 001 alone counts here.
        if (!round(false, one)) {
            state.SkipWithError("the bridge of 001 did not read its frames");
            return;
        }
    }
    const double p99 = percentile(all, 0.99);
    state.counters["down_p99_ms"] = p99;
    std::printf("a down until the last of %d bridges has read it: p50 %.3f ms, p99 %.3f ms (goal p99 < %.1f ms: %s); "
                "yardstick, one phone's down until its bridge has read it: p50 %.3f ms, p99 %.3f ms\n",
                Phones, percentile(all, 0.5), p99, GoalDownP99Ms, p99 < GoalDownP99Ms ? "met" : "missed", percentile(one, 0.5),
                percentile(one, 0.99));
}
BENCHMARK(DownUntilTheLastBridgeHasReadIt)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
