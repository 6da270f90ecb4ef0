#include "ConfigFolder.h"
#include "WorkbenchFixture.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace tavrin::test;

namespace {

const QString online = QStringLiteral("待投屏");
const QString connecting = QStringLiteral("连接中");
const QString interrupted = QStringLiteral("连接中断");
const QString offlineStatus = QStringLiteral("请先连接并选择一台在线 iPhone");

std::unique_ptr<QWindow> shownWindow(const QSize& size = QSize(276, 570))
{
    auto window = std::make_unique<QWindow>();
    window->resize(size);
    window->show();
    return window;
}

} // namespace

class WindowManagementControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }
    void init() { removeConfigFolder(); }

    void offlinePhonesOpenNothing_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("id");
        QTest::newRow("connecting") << connecting << "001";
        QTest::newRow("connection interrupted") << interrupted << "001";
        QTest::newRow("no such phone") << online << "007";
    }

    void offlinePhonesOpenNothing()
    {
        QFETCH(QString, state);
        QFETCH(QString, id);
        Workbench bench;
        bench.devices.setDevices(phones({state}));
        QSignalSpy changed(&bench.windows, &WindowManagementController::changed);
        bench.windows.openWindow(id);
        QCOMPARE(bench.windows.status(), offlineStatus);
        QVERIFY(bench.windows.openDeviceIds().isEmpty());
        QVERIFY(!bench.windows.previewOpen());
        QVERIFY(!bench.settings.independentVisible());
        QVERIFY(changed.count() >= 1);
    }

    void openingTwiceRestoresRaisesAndActivatesWithoutAChange()
    {
        Workbench bench;
        bench.devices.setDevices(phones({online, online}));
        bench.windows.openWindow(QStringLiteral("002"));
        QCOMPARE(bench.windows.status(), QStringLiteral("已打开设备 002 的独立窗口"));
        QVERIFY(bench.settings.independentVisible());
        const auto window = shownWindow();
        bench.windows.registerWindow(QStringLiteral("002"), window.get());
        window->setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY_WITH_TIMEOUT(window->windowStates().testFlag(Qt::WindowMinimized), 2000);
        QSignalSpy changed(&bench.windows, &WindowManagementController::changed);
        bench.windows.openWindow(QStringLiteral("002"));
        QCOMPARE(bench.windows.openDeviceIds(), QStringList{QStringLiteral("002")});
        QCOMPARE(changed.count(), 0);
        QVERIFY(!window->windowStates().testFlag(Qt::WindowMinimized));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), window.get(), 2000);
    }

    void phonesLeavingTheOnlineStatesCloseTheirWindows_data()
    {
        QTest::addColumn<bool>("unplugged");
        QTest::newRow("unplugged, off the list") << true;
        QTest::newRow("connection interrupted") << false;
    }

    void phonesLeavingTheOnlineStatesCloseTheirWindows()
    {
        QFETCH(bool, unplugged);
        Workbench bench;
        bench.devices.setDevices(phones({online, online, online}));
        bench.windows.openWindow(QStringLiteral("001"));
        bench.windows.openWindow(QStringLiteral("002"));
        bench.windows.openWindow(QStringLiteral("003"));
        const auto window = shownWindow();
        bench.windows.registerWindow(QStringLiteral("002"), window.get());
        QVariantList next = phones({online, unplugged ? online : interrupted, online});
        if (unplugged)
            next.removeAt(1);
        bench.devices.setDevices(next);
        QCOMPARE(bench.windows.openDeviceIds(), (QStringList{QStringLiteral("001"), QStringLiteral("003")}));
        QCOMPARE(bench.windows.status(), QStringLiteral("已关闭设备 002 的独立窗口"));
        QVERIFY(!window->isVisible());
        // Registered again after it was closed: refused, the id is not open.
        bench.windows.registerWindow(QStringLiteral("002"), window.get());
        bench.windows.closeWindow(QStringLiteral("002"));
        QCOMPARE(bench.windows.windowCount(), 2);
    }

    void closingAWindowThatIsNotOpenChangesNothing()
    {
        Workbench bench;
        bench.devices.setDevices(phones({online}));
        bench.windows.openWindow(QStringLiteral("001"));
        QSignalSpy changed(&bench.windows, &WindowManagementController::changed);
        bench.windows.closeWindow(QStringLiteral("002"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(bench.windows.status(), QStringLiteral("已打开设备 001 的独立窗口"));
    }

    void openAllCountsEveryOpenWindowAndLogs()
    {
        Workbench bench;
        bench.devices.setDevices(phones({online, online, connecting, online}));
        bench.windows.openWindow(QStringLiteral("004"));
        bench.windows.openAll();
        QCOMPARE(bench.windows.openDeviceIds(),
                 (QStringList{QStringLiteral("004"), QStringLiteral("001"), QStringLiteral("002")}));
        QCOMPARE(bench.windows.status(), QStringLiteral("已打开全部 3 个独立窗口"));
        QCOMPARE(bench.windowLog(), QStringList{QStringLiteral("已打开全部 3 个独立窗口")});
    }

    void openAllWithoutOnlinePhones()
    {
        Workbench bench;
        bench.devices.setDevices(phones({connecting}));
        bench.windows.openAll();
        QCOMPARE(bench.windows.status(), QStringLiteral("没有可打开窗口的在线设备"));
        QVERIFY(!bench.settings.independentVisible());
    }

    void closeAllWithNothingOpen()
    {
        Workbench bench;
        bench.settings.setIndependentVisible(false);
        bench.windows.closeAll();
        QCOMPARE(bench.windows.status(), QStringLiteral("已关闭全部独立窗口"));
        QVERIFY(!bench.settings.independentVisible());
        QCOMPARE(bench.windowLog(), QStringList{QStringLiteral("已关闭全部独立窗口")});
    }

    void closeAllHidesEveryRegisteredWindow()
    {
        Workbench bench;
        bench.devices.setDevices(phones({online, online}));
        bench.windows.openAll();
        const auto first = shownWindow();
        const auto second = shownWindow();
        bench.windows.registerWindow(QStringLiteral("001"), first.get());
        bench.windows.registerWindow(QStringLiteral("002"), second.get());
        bench.windows.closeAll();
        QVERIFY(!first->isVisible());
        QVERIFY(!second->isVisible());
        QVERIFY(bench.windows.openDeviceIds().isEmpty());
        QVERIFY(!bench.settings.independentVisible());
    }

    void independentVisibleWrittenElsewhere()
    {
        Workbench bench;
        bench.devices.setDevices(phones({online, online}));
        bench.devices.setActiveId(QStringLiteral("002"));
        bench.settings.setIndependentVisible(true);
        QCOMPARE(bench.windows.openDeviceIds(), QStringList{QStringLiteral("002")});
        bench.windows.openWindow(QStringLiteral("001"));
        bench.settings.setIndependentVisible(false);
        QVERIFY(bench.windows.openDeviceIds().isEmpty());
        QCOMPARE(bench.windows.status(), QStringLiteral("已关闭全部独立窗口"));
        // The controller's own write does not come back as a request.
        bench.windows.openWindow(QStringLiteral("001"));
        bench.windows.closeWindow(QStringLiteral("001"));
        QCOMPARE(bench.windows.status(), QStringLiteral("已关闭设备 001 的独立窗口"));
        QVERIFY(!bench.settings.independentVisible());
    }

    void optionDefaultsAndStoredValues_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("alwaysOnTop");
        QTest::addColumn<bool>("floatAboveWorkbench");
        QTest::newRow("no file") << QByteArray() << false << true;
        QTest::newRow("stored booleans") << QByteArray(R"({"version":1,"window":{"alwaysOnTop":true,)"
                                                       R"("floatAboveWorkbench":false}})")
                                         << true << false;
        QTest::newRow("not booleans read false")
            << QByteArray(R"({"version":1,"window":{"alwaysOnTop":1,"floatAboveWorkbench":"yes"}})") << false << false;
        QTest::newRow("window not an object") << QByteArray(R"({"version":1,"window":7})") << false << true;
    }

    void optionDefaultsAndStoredValues()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, alwaysOnTop);
        QFETCH(bool, floatAboveWorkbench);
        if (!file.isEmpty())
            writeConfigFile(file);
        Workbench bench;
        QCOMPARE(bench.windows.alwaysOnTop(), alwaysOnTop);
        QCOMPARE(bench.windows.floatAboveWorkbench(), floatAboveWorkbench);
        QVERIFY(!bench.windows.framelessPreview());
    }

    void optionWrites_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<bool>("value");
        QTest::addColumn<QString>("jqFilter");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("logged");
        QTest::newRow("always on top on") << "alwaysOnTop" << true << ".window.alwaysOnTop"
                                          << "独立窗口将在其他窗口上方显示" << "独立窗口将在其他窗口上方显示";
        QTest::newRow("float above the workbench off") << "floatAboveWorkbench" << false << ".window.floatAboveWorkbench"
                                                       << "已关闭工作台窗口联动" << "已关闭工作台窗口联动";
        QTest::newRow("frameless on") << "framelessPreview" << true << ".display.framelessPreview" << ""
                                      << "已启用无边框预览";
    }

    void optionWrites()
    {
        QFETCH(QString, property);
        QFETCH(bool, value);
        QFETCH(QString, jqFilter);
        QFETCH(QString, status);
        QFETCH(QString, logged);
        Workbench bench;
        QSignalSpy changed(&bench.windows, &WindowManagementController::changed);
        QVERIFY(bench.windows.setProperty(property.toLatin1().constData(), value));
        QCOMPARE(bench.windows.property(property.toLatin1().constData()).toBool(), value);
        QVERIFY(changed.count() >= 1);
        QCOMPARE(bench.windows.status(), status);
        QCOMPARE(bench.windowLog(), QStringList{logged});
        QVERIFY(bench.store.flush());
        QCOMPARE(jq(jqFilter), value ? QStringLiteral("true") : QStringLiteral("false"));

        // The same value again: no write, no status, no signal, no log.
        removeConfigFolder();
        changed.clear();
        QVERIFY(bench.windows.setProperty(property.toLatin1().constData(), value));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(bench.windowLog().size(), 1);
        QVERIFY(bench.store.flush());
        QVERIFY(!configFileExists());
    }

    void optionWrittenOnceReachesTheFileOnce()
    {
        Workbench bench;
        bench.windows.setAlwaysOnTop(true);
        bench.windows.setAlwaysOnTop(true);
        // The store saves 300 ms after the last change; nothing is written before.
        QVERIFY(!configFileExists());
        QTRY_VERIFY_WITH_TIMEOUT(configFileExists(), 5000);
        QCOMPARE(jq(QStringLiteral(".window")), QStringLiteral(R"({"alwaysOnTop":true})"));
        QCOMPARE(jq(QStringLiteral(".version")), QStringLiteral("1"));
        // Written once: the same value again leaves the saved file as it is, past the save delay.
        const QDateTime saved = QFileInfo(configFilePath()).lastModified();
        bench.windows.setAlwaysOnTop(true);
        bench.windows.setFloatAboveWorkbench(true);
        QTest::qWait(600);
        QCOMPARE(QFileInfo(configFilePath()).lastModified(), saved);
    }

    void rotation()
    {
        Workbench bench;
        bench.devices.setDevices(phones({online, online, online}));
        bench.windows.rotateAll();
        QCOMPARE(bench.windows.status(), QStringLiteral("请先打开独立窗口"));
        bench.windows.openWindow(QStringLiteral("001"));
        bench.windows.openWindow(QStringLiteral("003"));
        bench.windows.rotateAll();
        QCOMPARE(bench.windows.status(), QStringLiteral("已旋转 2 个独立窗口"));
        bench.windows.rotatePreview();
        const QVariantMap rotations = bench.devices.independentRotations();
        QCOMPARE(rotations.value(QStringLiteral("001")).toInt(), 180);
        QCOMPARE(rotations.value(QStringLiteral("003")).toInt(), 180);
        QVERIFY(!rotations.contains(QStringLiteral("002")));
    }

    void openSelected()
    {
        Workbench bench;
        bench.devices.setDevices(phones({online, connecting, online}));
        bench.devices.setSelection({QStringLiteral("002")});
        bench.windows.openSelected();
        QCOMPARE(bench.windows.status(), QStringLiteral("请先多选在线设备"));
        bench.devices.setSelection({QStringLiteral("003"), QStringLiteral("002"), QStringLiteral("001")});
        bench.windows.openSelected();
        QCOMPARE(bench.windows.status(), QStringLiteral("已打开所选 2 台设备的独立窗口"));
        QCOMPARE(bench.windows.openDeviceIds(), (QStringList{QStringLiteral("003"), QStringLiteral("001")}));
        QVERIFY(bench.windowLog().isEmpty());
    }

    void previewOperationsWorkOnTheActivePhone()
    {
        Workbench bench;
        bench.devices.setDevices(phones({online, online}));
        bench.devices.setActiveId(QStringLiteral("002"));
        bench.windows.togglePreview();
        QCOMPARE(bench.windows.openDeviceIds(), QStringList{QStringLiteral("002")});
        bench.windows.togglePreview();
        QVERIFY(!bench.windows.previewOpen());
        bench.windows.openPreview();
        QVERIFY(bench.windows.previewOpen());
        bench.windows.closePreview();
        QCOMPARE(bench.windows.status(), QStringLiteral("已关闭设备 002 的独立窗口"));
    }

    void centringWithoutAnOnlineActivePhone()
    {
        Workbench bench;
        bench.devices.setDevices(phones({connecting}));
        bench.windows.centerPreview();
        QCOMPARE(bench.windows.status(), offlineStatus);
        QVERIFY(!bench.windows.previewOpen());
    }

    void targetLabel()
    {
        Workbench bench;
        QCOMPARE(bench.windows.targetLabel(), QStringLiteral("未连接设备"));
        bench.devices.setDevices(listOf({usbPhone(QStringLiteral("001"), QStringLiteral("A"), QStringLiteral("iPhone"))}));
        QCOMPARE(bench.windows.targetLabel(), QStringLiteral("001 · iPhone"));
        QCOMPARE(bench.windows.onlineCount(), 1);
    }

    void destroyedWindowsAreSkipped()
    {
        Workbench bench;
        bench.devices.setDevices(phones({online, online}));
        bench.windows.openAll();
        auto window = shownWindow();
        bench.windows.registerWindow(QStringLiteral("001"), window.get());
        bench.windows.registerWindow(QStringLiteral("002"), nullptr);
        window.reset();
        bench.windows.openWindow(QStringLiteral("001"));
        bench.windows.raiseAll();
        bench.windows.centerPreview();
        bench.windows.tileAll();
        QCOMPARE(bench.windows.status(), QStringLiteral("请先打开独立窗口"));
        bench.windows.closeAll();
        QVERIFY(bench.windows.openDeviceIds().isEmpty());
    }

    void tilingThatCannotFitResizesNothing()
    {
        Workbench bench;
        bench.devices.setDevices(phones({online, online, online}));
        bench.windows.openAll();
        QWindow windows[3];
        const QStringList ids = bench.windows.openDeviceIds();
        for (qsizetype i = 0; i < ids.size(); ++i) {
            windows[i].resize(600, 500);
            windows[i].setMinimumSize(QSize(500, 400));
            windows[i].show();
            bench.windows.registerWindow(ids[i], &windows[i]);
        }
        const QSize before = windows[0].size();
        bench.windows.tileAll();
        QCOMPARE(bench.windows.status(), QStringLiteral("窗口过多，当前屏幕无法完整平铺，请关闭部分窗口后重试"));
        for (const QWindow& window : windows)
            QCOMPARE(window.size(), before);
    }
};

QTEST_MAIN(WindowManagementControllerTest)
#include "WindowManagementControllerTest.moc"
