// The GUI thread's share of one core, the frames presented per second and, per phone, the frame
// versions shown (the version a card's picture held when a frame was presented) and skipped, while
// a wall of phone screens at card size is fed at 60 fps with 1170 x 2532 frames through the real
// "usbframe" provider; and the same figures for a wall of pending screens. Drawn by the software
// renderer, which renders on the GUI thread, into a window of a private Xvfb.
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
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>
#include <QUrlQuery>

#include <cstdio>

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
                frameSource: pendingWall || version === undefined ? "" : "image://usbframe/p" + index + "?v=" + version
            }
        }
    }
}
)";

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

void phoneWall(benchmark::State& state)
{
    tavrin::test::PrivateXServer& server = tavrin::bench::wallXServer();
    if (!server.running()) {
        state.SkipWithError("no private X server");
        return;
    }
    tavrin::bench::wallApplication(server);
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

    bool measuring = false;
    qint64 presented = 0;
    QVector<QSet<qint64>> shown(pictures.size());
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (!measuring)
            return;
        ++presented;
        for (int n = 0; n < pictures.size(); ++n)
            shown[n].insert(versionOf(pictures[n]));
    }, Qt::DirectConnection);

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
        const double seconds = double(wall.elapsed()) / 1000.0;
        const double cpuShare = (tavrin::bench::threadCpuMs() - cpuBefore) / (seconds * 1000.0);
        const qint64 raised = feed.raised() - raisedBefore;

        std::printf("\n%d %s: GUI thread CPU %.1f %% of one core (yardstick 100 %%), presented %.1f frames/s "
                    "(yardstick: the screen's 60), frames delivered %.1f per second and phone (yardstick 60)\n",
                    phones, pending ? "pending screens" : "phone screens", cpuShare * 100.0,
                    double(presented) / seconds, double(raised) / seconds);
        qint64 totalShown = 0;
        for (int n = 0; n < pictures.size() && !pending; ++n) {
            // The measured window's first presented version may predate it by one.
            const qint64 seen = qMin<qint64>(shown[n].size(), raised);
            totalShown += seen;
            std::printf("  phone p%-2d versions raised %lld, shown %lld, skipped %lld\n", n, (long long)raised,
                        (long long)seen, (long long)(raised - seen));
        }
        state.counters["gui_cpu_percent"] = cpuShare * 100.0;
        state.counters["presented_fps"] = double(presented) / seconds;
        if (!pending && !pictures.isEmpty()) {
            state.counters["versions_raised_per_phone"] = double(raised);
            state.counters["versions_shown_per_phone"] = double(totalShown) / double(pictures.size());
        }
    }
}
BENCHMARK(phoneWall)->Args({16, 0})->Args({8, 0})->Args({16, 1})->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
