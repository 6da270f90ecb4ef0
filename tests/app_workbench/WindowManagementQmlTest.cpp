// The QML side of the window management controller: a probe made of what the window panel and
// the independent windows use, loaded in a real QML engine with the controller as its context
// property, the way the workbench publishes it.
#include "ConfigFolder.h"
#include "WorkbenchFixture.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace tavrin::test;

class WindowManagementQmlTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Workbench> bench_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QObject> probe_;

    QVariant read(const char* name) const { return probe_->property(name); }

    void call(const char* function, const QVariant& argument = QVariant())
    {
        const bool invoked = argument.isValid()
                                 ? QMetaObject::invokeMethod(probe_.get(), function, Q_ARG(QVariant, argument))
                                 : QMetaObject::invokeMethod(probe_.get(), function);
        QVERIFY2(invoked, function);
    }

private slots:
    void initTestCase() { useWorkbenchApplicationNames(); }

    void init()
    {
        removeConfigFolder();
        bench_ = std::make_unique<Workbench>();
        bench_->devices.setDevices(phones({"待投屏", "可控制", "连接中"}));
        engine_ = std::make_unique<QQmlEngine>();
        engine_->rootContext()->setContextProperty(QStringLiteral("windowManagementBackend"), &bench_->windows);
        QQmlComponent component(engine_.get(), QUrl::fromLocalFile(QStringLiteral(TAVRIN_WINDOW_PANEL_PROBE)));
        probe_.reset(component.create());
        QVERIFY2(probe_ != nullptr, qPrintable(component.errorString()));
    }

    void cleanup()
    {
        probe_.reset();
        engine_.reset();
        bench_.reset();
    }

    void panelReadsFollowTheController()
    {
        QCOMPARE(read("onlineCount").toInt(), 2);
        QCOMPARE(read("windowCount").toInt(), 0);
        QCOMPARE(read("status").toString(), QString());
        QCOMPARE(read("framelessPreview").toBool(), false);
        QCOMPARE(read("alwaysOnTop").toBool(), false);
        QCOMPARE(read("floatAboveWorkbench").toBool(), true);
        QCOMPARE(read("targetLabel").toString(), QStringLiteral("001 · iPhone 1"));
        // Opened elsewhere (the device wall): the panel's count follows.
        bench_->windows.openWindow(QStringLiteral("002"));
        QCOMPARE(read("windowCount").toInt(), 1);
        QCOMPARE(read("previewOpen").toBool(), true);
        QCOMPARE(read("openDeviceIds").toStringList(), QStringList{QStringLiteral("002")});
        QVERIFY(read("changes").toInt() > 0);
    }

    void panelActionsReachTheController()
    {
        call("openAll");
        QCOMPARE(read("windowCount").toInt(), 2);
        QCOMPARE(read("status").toString(), QStringLiteral("已打开全部 2 个独立窗口"));
        call("rotateAll");
        QCOMPARE(read("status").toString(), QStringLiteral("已旋转 2 个独立窗口"));
        call("tileAll");
        QCOMPARE(read("status").toString(), QStringLiteral("请先打开独立窗口"));
        call("raiseAll");
        call("closeAll");
        QCOMPARE(read("windowCount").toInt(), 0);
        QCOMPARE(read("status").toString(), QStringLiteral("已关闭全部独立窗口"));
    }

    void panelOptionWritesReachTheController()
    {
        call("toggle", QStringLiteral("alwaysOnTop"));
        QCOMPARE(read("alwaysOnTop").toBool(), true);
        QCOMPARE(read("status").toString(), QStringLiteral("独立窗口将在其他窗口上方显示"));
        call("toggle", QStringLiteral("floatAboveWorkbench"));
        QCOMPARE(read("floatAboveWorkbench").toBool(), false);
        QCOMPARE(read("status").toString(), QStringLiteral("已关闭工作台窗口联动"));
        // The frameless option leaves the status as it was.
        call("toggle", QStringLiteral("framelessPreview"));
        QCOMPARE(read("framelessPreview").toBool(), true);
        QCOMPARE(read("status").toString(), QStringLiteral("已关闭工作台窗口联动"));
        QCOMPARE(bench_->settings.framelessPreview(), true);
    }

    void aQmlWindowHandsItselfBack()
    {
        call("openPhoneWindow", QStringLiteral("002"));
        auto* window = qvariant_cast<QWindow*>(read("phoneWindow"));
        QVERIFY(window != nullptr);
        // Registered: tiling finds it (one window fills the offscreen screen's area).
        bench_->windows.tileAll();
        QCOMPARE(bench_->windows.status(), QStringLiteral("已平铺 1 个独立窗口"));
        call("closeWindow", QStringLiteral("002"));
        QVERIFY(!window->isVisible());
        delete window;
    }
};

QTEST_MAIN(WindowManagementQmlTest)
#include "WindowManagementQmlTest.moc"
