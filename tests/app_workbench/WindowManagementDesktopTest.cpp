// The window management controller on real windows: Qt's xcb platform on a private X server with
// openbox managing the windows. Every position is read back with the desktop's own tools
// (xwininfo, xprop, xdotool), as a user's desktop would show it.
#include "ConfigFolder.h"
#include "PrivateDesktop.h"
#include "WorkbenchFixture.h"

#include "platform/environment.h"
#include "workbench/WindowLayout.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <memory>
#include <vector>

using namespace tavrin::test;

namespace {

constexpr int settleMs = 5000;
const QSize phoneClient(276, 570);
const QColor darkBackground(0x15, 0x1b, 0x29);
const QColor lightBackground(0xee, 0xf2, 0xf8);

quint64 idOf(const QWindow* window)
{
    return static_cast<quint64>(window->winId());
}

QMargins frameExtents(const QWindow* window)
{
    return desktop::frameExtents(idOf(window));
}

bool hidden(const QWindow* window)
{
    return desktop::property(idOf(window), QStringLiteral("_NET_WM_STATE")).contains(QStringLiteral("_NET_WM_STATE_HIDDEN"));
}

quint64 topOf(const QList<quint64>& order)
{
    return order.isEmpty() ? 0 : order.last();
}

// The stacking order of just these windows, bottom first.
QList<quint64> stackingOf(const QList<quint64>& ids)
{
    QList<quint64> order;
    for (quint64 id : desktop::stacking()) {
        if (ids.contains(id))
            order.append(id);
    }
    return order;
}

// The stacking order once the window manager has stopped changing it (the same for 300 ms).
QList<quint64> settledStackingOf(const QList<quint64>& ids)
{
    QList<quint64> last = stackingOf(ids);
    for (int round = 0; round < settleMs / 300; ++round) {
        QTest::qWait(300);
        const QList<quint64> now = stackingOf(ids);
        if (now == last)
            return now;
        last = now;
    }
    qWarning("the stacking order kept changing for %d ms", settleMs);
    return last;
}

// A picture of the whole screen in the test's folder, for a person to look at, once the windows
// had a moment to repaint what the last change uncovered.
void lookAtTheScreen(const QString& file)
{
    QTest::qWait(1000);
    desktop::screenshot(file);
}

} // namespace

class WindowManagementDesktopTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Workbench> bench_;
    std::unique_ptr<QQuickWindow> workbench_;
    std::vector<std::unique_ptr<QQuickWindow>> phones_;

    QQuickWindow* phoneWindow(int index) const { return phones_[static_cast<size_t>(index)].get(); }

    // What the QML does on `changed`: one window per open id, shown, then handed back.
    void createWindowsForOpenIds()
    {
        const QStringList ids = bench_->windows.openDeviceIds();
        for (qsizetype i = static_cast<qsizetype>(phones_.size()); i < ids.size(); ++i) {
            auto window = std::make_unique<QQuickWindow>();
            window->setTitle(QStringLiteral("phone ") + ids[i]);
            window->setColor(darkBackground);
            window->resize(phoneClient);
            window->setMinimumSize(QSize(120, 200));
            window->show();
            bench_->windows.registerWindow(ids[i], window.get());
            phones_.push_back(std::move(window));
        }
    }

    QList<quint64> phoneIds() const
    {
        QList<quint64> ids;
        for (const auto& window : phones_)
            ids.append(idOf(window.get()));
        return ids;
    }

private slots:
    void initTestCase()
    {
        useWorkbenchApplicationNames();
        removeConfigFolder();
        bench_ = std::make_unique<Workbench>();
        bench_->devices.setDevices(phones({"待投屏", "可控制", "仅投屏", "待投屏", "已连接"}));
        workbench_ = std::make_unique<QQuickWindow>();
        workbench_->setTitle(QStringLiteral("workbench"));
        workbench_->setColor(lightBackground);
        workbench_->setGeometry(200, 150, 1200, 760);
        workbench_->show();
        QVERIFY2(QTest::qWaitForWindowExposed(workbench_.get(), settleMs), "the workbench window was never exposed");
        bench_->windows.setWorkbenchWindow(workbench_.get());
    }

    void theAvailableAreaIsTheWorkArea()
    {
        QCOMPARE(workbench_->screen()->availableGeometry(), desktop::workArea());
        QCOMPARE(desktop::workArea(), QRect(0, 0, 1920, 1040));
    }

    void fiveWindowsLandWhereThePlacementSays()
    {
        bench_->windows.openAll();
        QCOMPARE(bench_->windows.windowCount(), 5);
        createWindowsForOpenIds();
        const QRect area = desktop::workArea();
        for (int i = 0; i < 5; ++i) {
            QQuickWindow* window = phoneWindow(i);
            QVERIFY2(QTest::qWaitForWindowExposed(window, settleMs), "a phone window was never exposed");
            QTRY_VERIFY2_WITH_TIMEOUT(frameExtents(window).top() > 0, "openbox never framed the phone window", settleMs);
            const QMargins extents = frameExtents(window);
            const workbench::WindowPlacement expected =
                workbench::registrationPlacement(area, phoneClient, extents, i);
            const QRect wanted(expected.framePosition,
                               expected.clientSize.grownBy(extents));
            QTRY_COMPARE_WITH_TIMEOUT(desktop::frameGeometry(idOf(window)), wanted, settleMs);
            QCOMPARE(desktop::clientGeometry(idOf(window)).size(), phoneClient);
        }
        lookAtTheScreen(QStringLiteral("placed.png"));
    }

    void tilingLeavesNoOverlapKeepsAspectAndStaysInside()
    {
        bench_->windows.tileAll();
        QCOMPARE(bench_->windows.status(), QStringLiteral("已平铺 5 个独立窗口"));
        const QRect area = desktop::workArea();
        // Wait until every window shows its tiled size, then check all of them together.
        QList<QRect> frames;
        const auto tiled = [&] {
            frames.clear();
            for (int i = 0; i < 5; ++i) {
                const QRect client = desktop::clientGeometry(idOf(phoneWindow(i)));
                if (client.size() == phoneClient)
                    return false;
                frames.append(desktop::frameGeometry(idOf(phoneWindow(i))));
            }
            return true;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(tiled(), "the phone windows never took their tiled sizes", settleMs);
        QTest::qWait(200);
        QVERIFY(tiled());
        for (int i = 0; i < 5; ++i) {
            const QRect client = desktop::clientGeometry(idOf(phoneWindow(i)));
            QVERIFY2(area.contains(frames[i]), qPrintable(QStringLiteral("window %1 leaves the work area").arg(i)));
            // One factor for both sides: the sides keep 276:570 within a pixel of truncation.
            QVERIFY2(std::abs(client.width() * 570 - client.height() * 276) <= 570,
                     qPrintable(QStringLiteral("window %1 lost its aspect ratio: %2 x %3")
                                    .arg(i).arg(client.width()).arg(client.height())));
            for (int j = i + 1; j < 5; ++j)
                QVERIFY2(!frames[i].intersects(frames[j]), qPrintable(QStringLiteral("windows %1 and %2 overlap").arg(i).arg(j)));
        }
        // Five portrait phones on a wide screen: one row of five.
        for (int i = 1; i < 5; ++i)
            QCOMPARE(frames[i].top(), frames[0].top());
        QCOMPARE(frames[0].topLeft(), QPoint(area.x() + 8, area.y() + 8));
        lookAtTheScreen(QStringLiteral("tiled.png"));
    }

    void openingAMinimisedWindowRestoresRaisesAndActivatesIt()
    {
        QQuickWindow* window = phoneWindow(2);
        QVERIFY(desktop::xdotool({QStringLiteral("windowminimize"), QString::number(idOf(window))}));
        QTRY_VERIFY2_WITH_TIMEOUT(hidden(window), "xdotool's minimise never reached the window state", settleMs);
        QTRY_VERIFY_WITH_TIMEOUT(window->windowStates().testFlag(Qt::WindowMinimized), settleMs);
        bench_->windows.openWindow(QStringLiteral("003"));
        QTRY_VERIFY2_WITH_TIMEOUT(!hidden(window), "the window stayed minimised", settleMs);
        QTRY_COMPARE_WITH_TIMEOUT(desktop::activeWindow(), idOf(window), settleMs);
        QTRY_COMPARE_WITH_TIMEOUT(topOf(stackingOf(phoneIds() + QList<quint64>{idOf(workbench_.get())})), idOf(window),
                                  settleMs);
    }

    void raiseAllMovesWindowsOnlyWhenFloatingAboveTheWorkbench()
    {
        const quint64 workbenchId = idOf(workbench_.get());
        const QList<quint64> all = phoneIds() + QList<quint64>{workbenchId};
        // The user clicks the workbench below the row of tiled phones.
        QVERIFY(desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("800"), QStringLiteral("900"),
                                  QStringLiteral("click"), QStringLiteral("1")}));
        QTRY_COMPARE_WITH_TIMEOUT(desktop::activeWindow(), workbenchId, settleMs);
        QTRY_COMPARE_WITH_TIMEOUT(topOf(stackingOf(all)), workbenchId, settleMs);

        bench_->windows.setFloatAboveWorkbench(false);
        const QList<quint64> before = settledStackingOf(all);
        QCOMPARE(topOf(before), workbenchId);
        bench_->windows.raiseAll();
        // Nothing is to happen: the order after the window manager has settled is the same.
        QCOMPARE(settledStackingOf(all), before);

        bench_->windows.setFloatAboveWorkbench(true);
        bench_->windows.raiseAll();
        const auto phonesAboveWorkbench = [&] {
            const QList<quint64> order = stackingOf(all);
            return order.indexOf(workbenchId) == 0;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(phonesAboveWorkbench(), "raiseAll did not bring the phone windows above the workbench",
                                  settleMs);
    }

    void centringPlacesTheClientAreaInTheMiddle()
    {
        bench_->devices.setActiveId(QStringLiteral("002"));
        QQuickWindow* window = phoneWindow(1);
        bench_->windows.centerPreview();
        QCOMPARE(bench_->windows.status(), QStringLiteral("独立窗口已居中"));
        const QSize client = desktop::clientGeometry(idOf(window)).size();
        const QPoint expected = workbench::centredClientPosition(desktop::workArea(), client);
        QTRY_COMPARE_WITH_TIMEOUT(desktop::clientGeometry(idOf(window)).topLeft(), expected, settleMs);
        lookAtTheScreen(QStringLiteral("centred.png"));
    }

    void theFrameCarriesTheThemeHintOfItsColour()
    {
        QQuickWindow* window = phoneWindow(0);
        const auto variant = [&] {
            return desktop::property(idOf(window), QStringLiteral("_GTK_THEME_VARIANT")).join(QLatin1Char(' '));
        };
        QTRY_COMPARE_WITH_TIMEOUT(variant(), QStringLiteral("\"dark\""), settleMs);
        window->setColor(lightBackground);
        QTRY_COMPARE_WITH_TIMEOUT(variant(), QStringLiteral("\"light\""), settleMs);
        window->setColor(darkBackground);
        QTRY_COMPARE_WITH_TIMEOUT(variant(), QStringLiteral("\"dark\""), settleMs);
    }

    void closingHidesTheWindows()
    {
        QQuickWindow* window = phoneWindow(4);
        bench_->windows.closeWindow(QStringLiteral("005"));
        QTRY_VERIFY2_WITH_TIMEOUT(!desktop::stacking().contains(idOf(window)), "a closed window stayed managed", settleMs);
        bench_->windows.closeAll();
        QTRY_VERIFY2_WITH_TIMEOUT(stackingOf(phoneIds()).isEmpty(), "closeAll left phone windows on the desktop", settleMs);
        QVERIFY(!bench_->settings.independentVisible());
    }

    void cleanupTestCase()
    {
        phones_.clear();
        workbench_.reset();
        bench_.reset();
    }
};

int main(int argc, char** argv)
{
    return tavrin::test::runOnPrivateDesktop<WindowManagementDesktopTest>(argc, argv);
}

#include "WindowManagementDesktopTest.moc"
