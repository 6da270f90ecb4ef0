// The device wall at 1920 x 1080, card size 240, with 200 phones handed to the real device model
// (64 of them live, fed 1170 x 2532 frames at 60 fps per phone through the real "usbframe"
// provider, the rest pending or interrupted; each with its workflow status and the live ones with
// their control state, as the real program holds them): the frame times (p50, p99, max and how many took
// longer than 16 ms) and the GUI thread's share of one core while the wall is wheel-scrolled,
// while a search narrows it from 200 phones to 3 and back, and while a rubber band is drawn over
// 40 cards. A frame's time runs from the scene's synchronisation to the end of its rendering, all
// of which the software renderer does on the GUI thread; work the GUI thread does between frames
// (cards the wall makes as a wheel event moves it) shows in the longest time between two frames.
// The frames are also told apart by what they showed:
// the wall still (only pictures and animations changed), the wall moved, or cards made or removed
// (each kind's count, p50 and count over budget), which shows where the slow frames come from.
// Each run goes three times: the wall alone (the
// yardstick), with the panel host's every panel created and hidden, and with the screenshot
// dialog open over the wall.
#include "FrameFeed.h"
#include "QmlBackendGraph.h"
#include "QmlTestBed.h"
#include "WallBenchApp.h"
#include "support/ThreadCpuTime.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kPhones = 200;
constexpr int kLive = 64;
constexpr double kFeedFps = 60.0;
constexpr double kFrameBudgetMs = 16.0;
constexpr int kWarmUpMs = 1000;
constexpr int kMeasureMs = 4000;

const char* const kWallQml = R"(
import QtQuick
import Tavrin_iPhone

Window {
    visible: true
    width: 1920
    height: 1080

    QtObject {
        id: wallUi
        readonly property var settings: settingsBackend
        readonly property var devices: devicesBackend
        readonly property var workflow: usbWorkflowBackend
        readonly property var control: usbControlBackend
        readonly property var usbPreflight: usbPreflightBackend
        readonly property var projection: frameFeed
        readonly property var windowManagement: windowManagementBackend
        readonly property var synchronizedControl: synchronizedControlBackend
        readonly property bool darkMode: false
        readonly property color surface: "#ffffff"
        readonly property color ink: "#202b3c"
        readonly property color muted: "#687789"
        readonly property color line: "#dce3ee"
        readonly property color blue: "#0071e3"
        function wirelessWorkflowFor(device) { return ({}) }
    }

    DeviceGrid {
        objectName: "wall"
        anchors.fill: parent
        ui: wallUi
    }

    // The panel host as the workbench holds it, over the wall: every panel made once and hidden.
    UiContext { id: appContext }
    Loader {
        active: benchPanels !== "none"
        anchors.fill: parent
        z: 100
        sourceComponent: PanelDialog { ui: appContext }
    }

    Component.onCompleted: {
        settingsBackend.groupSize = 240
        if (benchPanels === "capture")
            panelsBackend.open("capture")
    }
}
)";

QVariantList wallPhones()
{
    QVariantList phones;
    for (int n = 1; n <= kPhones; ++n) {
        const QString id = QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
        const QString state = n <= kLive ? QStringLiteral("仅投屏") : n % 2 ? QStringLiteral("待投屏") : QStringLiteral("连接中断");
        // Three phones share a name the search finds.
        const QString name = n % 67 == 0 ? QStringLiteral("目标机 %1").arg(id) : QStringLiteral("iPhone %1").arg(id);
        phones.append(QVariantMap{{QStringLiteral("id"), id},
                                  {QStringLiteral("udid"), QStringLiteral("00008101-000A1D2E3F4A%1").arg(id)},
                                  {QStringLiteral("name"), name},
                                  {QStringLiteral("source"), QStringLiteral("USB")},
                                  {QStringLiteral("state"), state}});
    }
    return phones;
}

// Each phone's workflow status, as the connection workflow publishes it for the phone's state.
QVariantMap workflowStatuses()
{
    QVariantMap statuses;
    for (int n = 1; n <= kPhones; ++n) {
        const QString id = QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
        const bool live = n <= kLive;
        const bool pending = !live && n % 2;
        statuses.insert(id, QVariantMap{
            {QStringLiteral("phase"), live ? QStringLiteral("Controlling") : pending ? QStringLiteral("Queued") : QStringLiteral("Failed")},
            {QStringLiteral("message"), live      ? QStringLiteral("正在建立 USB 控制…")
                                        : pending ? QStringLiteral("正在排队等待 USB 投屏启动…")
                                                  : QStringLiteral("USB 投屏会话已结束：设备在传输画面时断开了连接。")},
            {QStringLiteral("mode"), QStringLiteral("projectionAndControl")},
            {QStringLiteral("controlAttempts"), live ? 1 : 0},
            {QStringLiteral("devicePresent"), live || pending},
            {QStringLiteral("driverReady"), live}});
    }
    return statuses;
}

// The live phones' control states, their control on its way up.
QVariantMap controlStates()
{
    QVariantMap states;
    for (int n = 1; n <= kLive; ++n) {
        states.insert(QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')),
                      QVariantMap{{QStringLiteral("active"), true},
                                  {QStringLiteral("busy"), true},
                                  {QStringLiteral("developerModeState"), QStringLiteral("enabled")},
                                  {QStringLiteral("iosUnsupported"), false},
                                  {QStringLiteral("iosVersion"), QStringLiteral("17.4")},
                                  {QStringLiteral("queued"), false},
                                  {QStringLiteral("ready"), false},
                                  {QStringLiteral("runtimeReady"), true},
                                  {QStringLiteral("setupCode"), QString()},
                                  {QStringLiteral("setupObservedDuringProjection"), false},
                                  {QStringLiteral("setupState"), QStringLiteral("Completed")},
                                  {QStringLiteral("startupStage"), 4},
                                  {QStringLiteral("status"), QStringLiteral("正在建立 USB 控制…")},
                                  {QStringLiteral("textSupported"), true}});
    }
    return states;
}

QStringList liveIds()
{
    QStringList ids;
    for (int n = 1; n <= kLive; ++n)
        ids << QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
    return ids;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = size_t(share * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void sendMouse(QQuickWindow* window, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, window->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

// One run's step, called every 16 ms with the step's number.
using Driver = std::function<void(QQuickWindow*, QObject* devices, int step)>;

void wheelScroll(QQuickWindow* window, QObject*, int step)
{
    // 40 px per event, down for two seconds, then up.
    const int direction = (step / 120) % 2 == 0 ? -1 : 1;
    const QPointF at(900, 600);
    QWheelEvent event(at, window->mapToGlobal(at), QPoint(0, 40 * direction), QPoint(0, 120 * direction / 3),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &event);
}

void searchNarrowing(QQuickWindow*, QObject* devices, int step)
{
    // 200 phones -> 3 -> 200, switching every half second.
    if (step % 30 == 0)
        devices->setProperty("searchText", (step / 30) % 2 == 0 ? QStringLiteral("目标") : QString());
}

void bandOverForty(QQuickWindow* window, QObject*, int step)
{
    // From the grid's left margin below the header to the far corner of ten columns and four rows
    // (cells of 145 x 255 px), in 40 moves, then released.
    const int phase = step % 44;
    const QPointF origin(6, 46);
    const QPointF corner(17 + 10 * 145 - 20, 43 + 4 * 255 - 30);
    if (phase == 0) {
        sendMouse(window, QEvent::MouseButtonPress, origin, Qt::LeftButton);
    } else if (phase <= 40) {
        const double t = phase / 40.0;
        sendMouse(window, QEvent::MouseMove, origin + (corner - origin) * t, Qt::LeftButton);
    } else if (phase == 41) {
        sendMouse(window, QEvent::MouseButtonRelease, corner, Qt::NoButton);
    }
}

// What a frame showed beside the frame before it.
enum class FrameKind { Still, Moved, CardsChanged };

// The frames of each kind: how many, their p50 and how many took longer than the budget.
void printKinds(const std::vector<double>& frameMs, const std::vector<FrameKind>& kinds)
{
    const std::pair<FrameKind, const char*> names[] = {
        {FrameKind::Still, "wall still"}, {FrameKind::Moved, "wall moved"}, {FrameKind::CardsChanged, "cards made or removed"}};
    std::printf("  by frame:");
    for (const auto& [kind, name] : names) {
        std::vector<double> times;
        for (size_t index = 0; index < frameMs.size() && index < kinds.size(); ++index) {
            if (kinds[index] == kind)
                times.push_back(frameMs[index]);
        }
        const auto over = std::count_if(times.begin(), times.end(), [](double ms) { return ms > kFrameBudgetMs; });
        std::printf(" %s %zu (p50 %.1f ms, over %.0f ms: %lld);", name, times.size(), percentile(times, 0.5),
                    kFrameBudgetMs, (long long)over);
    }
    std::printf("\n");
}

// Which of the panel host's states lies over the wall during a run.
enum class Panels { None, Hidden, ScreenshotOpen };

const char* panelsName(Panels panels)
{
    switch (panels) {
    case Panels::None: return "none";
    case Panels::Hidden: return "hidden";
    case Panels::ScreenshotOpen: return "capture";
    }
    return "none";
}

const char* panelsText(Panels panels)
{
    switch (panels) {
    case Panels::None: return "the wall alone";
    case Panels::Hidden: return "every panel created and hidden";
    case Panels::ScreenshotOpen: return "the screenshot dialog open";
    }
    return "";
}

// Each driver's figures of the wall alone, the yardstick of the runs with panels.
struct Figures {
    double p50 = 0;
    double p99 = 0;
    double cpuPercent = 0;
};
std::map<std::string, Figures>& wallAlone()
{
    static std::map<std::string, Figures> figures;
    return figures;
}

void deviceWall(benchmark::State& state, const char* what, Driver driver, Panels panels)
{
    tavrin::test::PrivateXServer& server = tavrin::bench::wallXServer();
    if (!server.running()) {
        state.SkipWithError("no private X server");
        return;
    }
    tavrin::bench::wallApplication(server);

    tavrin::test::QmlBackendGraph graph;
    graph.setDevices(wallPhones());
    tavrin::bench::FrameFeed feed(&graph, liveIds());
    QQmlApplicationEngine engine;
    tavrin::test::QmlTestBed::prepareEngine(&engine);
    graph.publish(&engine);
    engine.rootContext()->setContextProperty(QStringLiteral("frameFeed"), &feed);
    engine.rootContext()->setContextProperty(QStringLiteral("benchPanels"), QString::fromLatin1(panelsName(panels)));
    const auto backend = [&](const char* name) {
        return engine.rootContext()->contextProperty(QString::fromLatin1(name)).value<QObject*>();
    };
    if (!QMetaObject::invokeMethod(backend("usbWorkflowBackend"), "fakeStatuses", Q_ARG(QVariantMap, workflowStatuses()))
        || !QMetaObject::invokeMethod(backend("usbControlBackend"), "fakeStates", Q_ARG(QVariantMap, controlStates()))) {
        state.SkipWithError("the workflow and control records could not be handed over");
        return;
    }
    engine.loadData(kWallQml);
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (window == nullptr) {
        state.SkipWithError("the wall's window could not be created");
        return;
    }
    QObject* devices = engine.rootContext()->contextProperty(QStringLiteral("devicesBackend")).value<QObject*>();

    // The flush to the display after the rendering takes a few microseconds. The signals come on
    // the thread that renders: the GUI thread, or a render loop's own thread when one is asked for
    // (QSG_RENDER_LOOP=threaded), while the GUI thread waits during the synchronisation; so the
    // frame's kind is read there and the figures are shared under a lock.
    std::atomic<bool> measuring = false;
    std::mutex framesMutex;
    QElapsedTimer frameClock;
    QElapsedTimer sinceSwap;
    double longestGapMs = 0;
    std::vector<double> frameMs;
    QObject* view = window->findChild<QObject*>(QStringLiteral("deviceGridView"));
    QQuickItem* content = view ? view->property("contentItem").value<QQuickItem*>() : nullptr;
    double lastContentY = 0;
    qsizetype lastCells = 0;
    FrameKind syncedKind = FrameKind::Still;
    std::vector<FrameKind> frameKinds;
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [&] {
        // A cell makes its card after itself: the cards counted are those made so far. Read
        // before the frame's clock starts.
        const double contentY = view ? view->property("contentY").toDouble() : 0;
        qsizetype cells = 0;
        for (const QQuickItem* cell : content ? content->childItems() : QList<QQuickItem*>())
            cells += cell->property("selectionCard").value<QObject*>() != nullptr ? 1 : 0;
        frameClock.restart();
        syncedKind = cells != lastCells ? FrameKind::CardsChanged
                     : contentY != lastContentY ? FrameKind::Moved : FrameKind::Still;
        lastContentY = contentY;
        lastCells = cells;
    }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::afterRendering, window, [&] {
        if (!measuring || !frameClock.isValid())
            return;
        std::lock_guard lock(framesMutex);
        frameMs.push_back(double(frameClock.nsecsElapsed()) / 1e6);
        frameKinds.push_back(syncedKind);
    }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        std::lock_guard lock(framesMutex);
        if (measuring && sinceSwap.isValid())
            longestGapMs = std::max(longestGapMs, double(sinceSwap.nsecsElapsed()) / 1e6);
        sinceSwap.restart();
    }, Qt::DirectConnection);

    int step = 0;
    QTimer stepper;
    stepper.setTimerType(Qt::PreciseTimer);
    stepper.setInterval(16);
    QObject::connect(&stepper, &QTimer::timeout, [&] { driver(window, devices, step++); });
    feed.startPaced(kFeedFps);

    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(kWarmUpMs, &loop, &QEventLoop::quit);
        loop.exec();
        stepper.start();
        const qint64 raisedBefore = feed.raised();
        const double cpuBefore = tavrin::bench::threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        measuring = true;
        QTimer::singleShot(kMeasureMs, &loop, &QEventLoop::quit);
        loop.exec();
        measuring = false;
        std::lock_guard lock(framesMutex);
        stepper.stop();
        const double seconds = double(wall.elapsed()) / 1000.0;
        const double cpuShare = (tavrin::bench::threadCpuMs() - cpuBefore) / (seconds * 1000.0);
        const auto over = std::count_if(frameMs.begin(), frameMs.end(), [](double ms) { return ms > kFrameBudgetMs; });
        const double p50 = percentile(frameMs, 0.5);
        const double p99 = percentile(frameMs, 0.99);
        const double worst = frameMs.empty() ? 0 : *std::max_element(frameMs.begin(), frameMs.end());
        std::printf("\n%s, %s: %zu frames in %.1f s; frame time p50 %.1f ms, p99 %.1f ms, max %.1f ms "
                    "(yardstick %.0f ms); over %.0f ms: %lld (yardstick 0); GUI thread CPU %.1f %% of one core "
                    "(yardstick 100 %%); frames delivered %.1f per second and live phone (yardstick 60); longest time "
                    "between two frames %.1f ms (yardstick %.0f ms)\n",
                    what, panelsText(panels), frameMs.size(), seconds, p50, p99, worst, kFrameBudgetMs,
                    kFrameBudgetMs, (long long)over, cpuShare * 100.0, double(feed.raised() - raisedBefore) / seconds,
                    longestGapMs, 2 * kFrameBudgetMs);
        if (panels == Panels::None) {
            wallAlone()[what] = {p50, p99, cpuShare * 100.0};
        } else if (const auto alone = wallAlone().find(what); alone != wallAlone().end()) {
            const auto ratio = [](double with, double without) { return without > 0 ? with / without : 0.0; };
            std::printf("  beside the wall alone in this run: p50 %.2f x, p99 %.2f x, GUI CPU %.2f x "
                        "(yardstick for hidden panels: 1.05 x)\n",
                        ratio(p50, alone->second.p50), ratio(p99, alone->second.p99),
                        ratio(cpuShare * 100.0, alone->second.cpuPercent));
        }
        printKinds(frameMs, frameKinds);
        state.counters["frame_p50_ms"] = p50;
        state.counters["frame_p99_ms"] = p99;
        state.counters["frame_max_ms"] = worst;
        state.counters["frames_over_16ms"] = double(over);
        state.counters["gui_cpu_percent"] = cpuShare * 100.0;
    }
    devices->setProperty("searchText", QString());
}

BENCHMARK_CAPTURE(deviceWall, wheelScroll, "wheel-scrolling the wall", wheelScroll, Panels::None)
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(deviceWall, wheelScrollPanelsHidden, "wheel-scrolling the wall", wheelScroll, Panels::Hidden)
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(deviceWall, wheelScrollScreenshotOpen, "wheel-scrolling the wall", wheelScroll,
                  Panels::ScreenshotOpen)
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(deviceWall, search, "search 200 -> 3 -> 200", searchNarrowing, Panels::None)
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(deviceWall, searchPanelsHidden, "search 200 -> 3 -> 200", searchNarrowing, Panels::Hidden)
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(deviceWall, band, "rubber band over 40 cards", bandOverForty, Panels::None)
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(deviceWall, bandPanelsHidden, "rubber band over 40 cards", bandOverForty, Panels::Hidden)
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
