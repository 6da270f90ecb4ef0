// The key filter sees every event of the program. Figures: its cost on a non-key event (a mouse
// move; goal under 100 ns) beside the bare cost of calling a filter that does nothing, and the
// delivery of that move to a Qt Quick window with and without the filter; its cost on a key pressed
// and released on a phone's screen (forwarded as two keyboard reports to a recording control
// double) beside the same keys where no phone has the focus.
#include "KeyboardRecordingControl.h"

#include "devices/DeviceModel.h"
#include "platform/environment.h"
#include "shell/LocalConfigStore.h"
#include "workbench/KeyMappingController.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

using tavrin::test::KeyboardRecordingControl;

namespace {

constexpr double GoalNonKeyNs = 100.0;

QGuiApplication& application()
{
    static int argc = 1;
    static char name[] = "bench_key_mapping_filter";
    static char* argv[] = {name, nullptr};
    if (!platform::env::get("QT_QPA_PLATFORM"))
        platform::env::set("QT_QPA_PLATFORM", "offscreen");
    platform::env::set("QT_QUICK_BACKEND", "software");
    static QGuiApplication app(argc, argv);
    return app;
}

// Nanoseconds per call of `step`, the best of five rounds of `count` calls.
double nsPerCall(int count, const std::function<void()>& step)
{
    double best = 1e18;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i)
            step();
        const auto elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, elapsed / count);
    }
    return best;
}

struct Scene {
    Scene()
    {
        QVariantMap phone{{QStringLiteral("id"), QStringLiteral("001")}, {QStringLiteral("udid"), QStringLiteral("00008101-000A1D2E3F4G5H61")},
                          {QStringLiteral("source"), QStringLiteral("USB")}, {QStringLiteral("state"), QStringLiteral("可控制")}};
        devices.setDevices({phone});
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(TAVRIN_DISPATCH_PROBE)));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (window) {
            window->requestActivate();
            for (int i = 0; i < 100 && !window->isActive(); ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    void focus(const char* name) { window->findChild<QQuickItem*>(QString::fromLatin1(name))->forceActiveFocus(); }

    LocalConfigStore store;
    DeviceModel devices;
    KeyboardRecordingControl control{&devices};
    KeyMappingController mappings{&devices, &control, &store, nullptr};
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

// The scene of one benchmark; none, with the benchmark marked failed, when its window cannot be made.
std::unique_ptr<Scene> sceneFor(benchmark::State& state)
{
    application();
    auto scene = std::make_unique<Scene>();
    if (scene->window)
        return scene;
    state.SkipWithError("the probe window could not be made");
    return nullptr;
}

void FilterOnAMouseMove(benchmark::State& state)
{
    auto made = sceneFor(state);
    if (!made)
        return;
    Scene& scene = *made;
    constexpr int Count = 2000000;
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 40), QPointF(40, 40), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QObject idle;
    double filter = 0, bare = 0, withFilter = 0, withoutFilter = 0;
    for (auto _ : state) {
        filter = nsPerCall(Count, [&] { benchmark::DoNotOptimize(scene.mappings.eventFilter(scene.window.get(), &move)); });
        QObject* plain = &idle;
        bare = nsPerCall(Count, [&] { benchmark::DoNotOptimize(plain->eventFilter(scene.window.get(), &move)); });
        withFilter = nsPerCall(Count / 10, [&] { QCoreApplication::sendEvent(scene.window.get(), &move); });
        qApp->removeEventFilter(&scene.mappings);
        withoutFilter = nsPerCall(Count / 10, [&] { QCoreApplication::sendEvent(scene.window.get(), &move); });
        qApp->installEventFilter(&scene.mappings);
    }
    state.counters["filter_ns"] = filter;
    std::printf("key filter on a mouse move: %.1f ns (goal < %.0f ns: %s); yardstick, a filter that does nothing: %.1f ns; "
                "delivery of the move to a Qt Quick window: %.1f ns with the filter, %.1f ns without\n",
                filter, GoalNonKeyNs, filter < GoalNonKeyNs ? "met" : "missed", bare, withFilter, withoutFilter);
}
BENCHMARK(FilterOnAMouseMove)->Iterations(1)->Unit(benchmark::kMillisecond);

void FilterOnAForwardedKey(benchmark::State& state)
{
    auto made = sceneFor(state);
    if (!made)
        return;
    Scene& scene = *made;
    constexpr int Count = 200000;
    scene.control.readyIds = {QStringLiteral("001")};
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    int pairs = 0;
    const auto pair = [&] {
        benchmark::DoNotOptimize(scene.mappings.eventFilter(scene.window.get(), &press));
        benchmark::DoNotOptimize(scene.mappings.eventFilter(scene.window.get(), &release));
        if (++pairs % 1024 == 0)
            scene.control.calls.clear();
    };
    double forwarded = 0, untargeted = 0;
    qsizetype reports = 0;
    for (auto _ : state) {
        scene.focus("phone001");
        forwarded = nsPerCall(Count, pair);
        reports = scene.control.keyboards().size();
        scene.focus("wall");
        untargeted = nsPerCall(Count, pair);
    }
    state.counters["forwarded_pair_ns"] = forwarded;
    std::printf("key filter on a key pressed and released on phone 001's screen, forwarded as two keyboard reports "
                "(%lld recorded in the last batch): %.1f ns per press and release; yardstick, the same keys with the "
                "focus on the device wall (not forwarded): %.1f ns\n",
                static_cast<long long>(reports), forwarded, untargeted);
}
BENCHMARK(FilterOnAForwardedKey)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
