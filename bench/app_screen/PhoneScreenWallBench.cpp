// The GUI thread's share of one core, the frames presented per second and, per phone, the frame
// versions shown (the version a card's picture held when a frame was presented) and skipped, while
// a wall of phone screens at card size is fed at 60 fps with 1170 x 2532 frames through the real
// "usbframe" provider; and the same figures for a wall of pending screens. Drawn by the software
// renderer, which renders on the GUI thread, into a window of a private Xvfb; and the same figures
// for 4 and 8 independent phone windows, fed through the projection's frame versions.
#include "FrameFeed.h"
#include "WallBenchApp.h"
#include "QmlBackendGraph.h"
#include "QmlTestBed.h"
#include "support/ThreadCpuTime.h"


#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>
#include <QUrlQuery>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

constexpr double kFeedFps = 60.0;
constexpr int kWarmUpMs = 700;
constexpr int kMeasureMs = 4000;

const char* const kWallQml = R"(
import QtQuick
import Tavrin_iPhone

Window {
    visible: true
    width: 1540
    height: 820
    color: "#eef2f8"

    Grid {
        x: 6
        y: 6
        columns: 8
        spacing: 6

        Repeater {
            model: phoneCount

            PhoneScreen {
                required property int index
                readonly property var version: frameFeed.frameVersions["p" + index]
                width: 184
                height: 394
                deviceState: pendingWall ? "待投屏" : "仅投屏"
                pictureScale: 1
                frameSource: pendingWall || version === undefined ? "" : "image://usbframe/p" + index + "?v=" + version
            }
        }
    }
}
)";

// The application on the private X server, made once; false (the run skipped) without a server.
bool startApplication(benchmark::State& state)
{
    tavrin::test::PrivateXServer& server = tavrin::bench::wallXServer();
    if (!server.running()) {
        state.SkipWithError("no private X server");
        return false;
    }
    tavrin::bench::wallApplication(server);
    return true;
}

// The pictures below `item` in the visual tree (a repeater's delegates have no QObject parent).
void collectPictures(QQuickItem* item, QList<QQuickItem*>& found)
{
    if (item->objectName() == QStringLiteral("livePicture"))
        found.append(item);
    for (QQuickItem* child : item->childItems())
        collectPictures(child, found);
}

qint64 versionOf(const QQuickItem* picture)
{
    const QUrl source = picture->property("source").toUrl();
    return QUrlQuery(source).queryItemValue(QStringLiteral("v")).toLongLong();
}

// Feeds the phones at 60 fps of the wall clock and measures the windows: the GUI thread's CPU
// share, frames presented per second and window, and per picture the versions shown and skipped.
void measure(benchmark::State& state, const QList<QQuickWindow*>& windows, const QList<QQuickItem*>& pictures,
             tavrin::bench::FrameFeed& feed, bool pending, const QString& label)
{
    // The signals come on the thread that renders: the GUI thread, or each window's own when a
    // threaded render loop is asked for (QSG_RENDER_LOOP=threaded), while the GUI thread waits
    // during the synchronisation; so the pictures are read there.
    std::atomic<bool> measuring = false;
    std::atomic<qint64> presented = 0;
    std::mutex shownMutex;
    QVector<QSet<qint64>> shown(pictures.size());
    for (QQuickWindow* window : windows) {
        QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [&, window] {
            if (!measuring)
                return;
            std::lock_guard lock(shownMutex);
            for (int n = 0; n < pictures.size(); ++n) {
                if (pictures[n]->window() == window)
                    shown[n].insert(versionOf(pictures[n]));
            }
        }, Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            if (measuring)
                ++presented;
        }, Qt::DirectConnection);
    }

    if (!pending)
        feed.startPaced(kFeedFps);

    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(kWarmUpMs, &loop, &QEventLoop::quit);
        loop.exec();
        const qint64 raisedBefore = feed.raised();
        const double cpuBefore = tavrin::bench::threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        measuring = true;
        QTimer::singleShot(kMeasureMs, &loop, &QEventLoop::quit);
        loop.exec();
        measuring = false;
        std::lock_guard lock(shownMutex);
        const double seconds = double(wall.elapsed()) / 1000.0;
        const double cpuShare = (tavrin::bench::threadCpuMs() - cpuBefore) / (seconds * 1000.0);
        const qint64 raised = feed.raised() - raisedBefore;
        const double presentedPerWindow = double(presented.load()) / seconds / double(windows.size());

        std::printf("\n%s: GUI thread CPU %.1f %% of one core (yardstick 100 %%), presented %.1f frames/s "
                    "per window (yardstick: the screen's 60), frames delivered %.1f per second and phone (yardstick 60)\n",
                    qPrintable(label), cpuShare * 100.0, presentedPerWindow, double(raised) / seconds);
        qint64 totalShown = 0;
        for (int n = 0; n < pictures.size() && !pending; ++n) {
            // The measured window's first presented version may predate it by one.
            const qint64 seen = qMin<qint64>(shown[n].size(), raised);
            totalShown += seen;
            std::printf("  phone p%-2d versions raised %lld, shown %lld, skipped %lld\n", n, (long long)raised,
                        (long long)seen, (long long)(raised - seen));
        }
        state.counters["gui_cpu_percent"] = cpuShare * 100.0;
        state.counters["presented_fps"] = presentedPerWindow;
        if (!pending && !pictures.isEmpty()) {
            state.counters["versions_raised_per_phone"] = double(raised);
            state.counters["versions_shown_per_phone"] = double(totalShown) / double(pictures.size());
        }
    }
}

void phoneWall(benchmark::State& state)
{
    if (!startApplication(state))
        return;
    const int phones = int(state.range(0));
    const bool pending = state.range(1) != 0;

    tavrin::test::QmlBackendGraph graph;
    tavrin::bench::FrameFeed feed(&graph, phones);
    QQmlApplicationEngine engine;
    tavrin::test::QmlTestBed::prepareEngine(&engine);
    graph.publish(&engine);
    engine.rootContext()->setContextProperty(QStringLiteral("frameFeed"), &feed);
    engine.rootContext()->setContextProperty(QStringLiteral("phoneCount"), phones);
    engine.rootContext()->setContextProperty(QStringLiteral("pendingWall"), pending);
    engine.loadData(kWallQml);
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (window == nullptr) {
        state.SkipWithError("the wall's window could not be created");
        return;
    }
    QList<QQuickItem*> pictures;
    if (!pending)
        collectPictures(window->contentItem(), pictures);
    measure(state, {window}, pictures, feed, pending,
            QStringLiteral("%1 %2").arg(phones).arg(pending ? QStringLiteral("pending screens") : QStringLiteral("phone screens")));
}

// Independent windows of mirroring phones, each opened as the workbench opens it, side by side.
const char* const kIndependentQml = R"(
import QtQuick
import Tavrin_iPhone

QtObject {
    property var workbench: Window { }
    property var context: UiContext { }
    property var windows: []
    readonly property Component independent: Component { IndependentPhoneWindow { } }
    function openAll(count) {
        const list = []
        for (let n = 0; n < count; ++n) {
            context.windowManagement.openWindow("p" + n)
            const window = independent.createObject(null, { ui: context, appWindow: workbench, deviceId: "p" + n })
            window.x = 10 + (n % 4) * 390
            window.y = 10 + Math.floor(n / 4) * 440
            list.push(window)
        }
        windows = list
        return list
    }
}
)";

void independentWindows(benchmark::State& state)
{
    if (!startApplication(state))
        return;
    const int phones = int(state.range(0));

    tavrin::test::QmlBackendGraph graph;
    QVariantList records;
    for (int n = 0; n < phones; ++n) {
        records.append(QVariantMap{{QStringLiteral("id"), QStringLiteral("p%1").arg(n)},
                                   {QStringLiteral("udid"), QStringLiteral("00008101-000A1D2E3F4A5B%1").arg(n, 2, 10, QLatin1Char('0'))},
                                   {QStringLiteral("name"), QStringLiteral("iPhone %1").arg(n)},
                                   {QStringLiteral("source"), QStringLiteral("USB")},
                                   {QStringLiteral("state"), QStringLiteral("仅投屏")},
                                   {QStringLiteral("lockdownAccessible"), true}});
    }
    graph.setDevices(records);
    tavrin::bench::FrameFeed feed(&graph, phones, tavrin::bench::FrameFeed::Versions::Projection);
    QQmlApplicationEngine engine;
    tavrin::test::QmlTestBed::prepareEngine(&engine);
    graph.publish(&engine);
    QQmlComponent component(&engine);
    component.setData(kIndependentQml, QUrl());
    std::unique_ptr<QObject> host(component.create());
    if (!host) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    QVariant opened;
    QMetaObject::invokeMethod(host.get(), "openAll", Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, phones));
    QList<QQuickWindow*> windows;
    QList<QQuickItem*> pictures;
    for (const QVariant& entry : opened.toList()) {
        auto* window = qobject_cast<QQuickWindow*>(entry.value<QObject*>());
        if (window == nullptr) {
            state.SkipWithError("an independent window could not be created");
            return;
        }
        windows.append(window);
    }
    // The first frame makes every picture; they are looked up once it is shown.
    feed.deliver();
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    for (QQuickWindow* window : windows)
        collectPictures(window->contentItem(), pictures);
    if (pictures.size() != windows.size()) {
        state.SkipWithError("not every independent window shows a picture");
        return;
    }
    measure(state, windows, pictures, feed, false, QStringLiteral("%1 independent windows").arg(phones));
}

BENCHMARK(phoneWall)->Args({16, 0})->Args({8, 0})->Args({16, 1})->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(independentWindows)->Arg(4)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
