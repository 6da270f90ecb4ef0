// The QML side of synchronized control and device actions: a probe made of what the views and
// the device actions panel use, loaded in a real QML engine with both controllers as the context
// properties the workbench publishes.
#include "ControlDoublesFixture.h"

#include "workbench/DeviceActionsController.h"
#include "workbench/SynchronizedControlController.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>

#include <memory>

using namespace tavrin::test;

class WorkbenchControlQmlTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ControlDoubles> doubles_;
    std::unique_ptr<SynchronizedControlController> sync_;
    std::unique_ptr<DeviceActionsController> actions_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QObject> probe_;

    QVariant read(const char* name) const { return probe_->property(name); }

    QVariant call(const char* function, const QVariantList& arguments = {})
    {
        QVariant result;
        bool invoked = false;
        switch (arguments.size()) {
        case 0: invoked = QMetaObject::invokeMethod(probe_.get(), function, Q_RETURN_ARG(QVariant, result)); break;
        case 1: invoked = QMetaObject::invokeMethod(probe_.get(), function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, arguments[0])); break;
        case 2:
            invoked = QMetaObject::invokeMethod(probe_.get(), function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, arguments[0]),
                                                Q_ARG(QVariant, arguments[1]));
            break;
        default:
            invoked = QMetaObject::invokeMethod(probe_.get(), function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, arguments[0]),
                                                Q_ARG(QVariant, arguments[1]), Q_ARG(QVariant, arguments[2]), Q_ARG(QVariant, arguments[3]));
        }
        if (!invoked)
            qWarning("could not call %s", function);
        return result;
    }

private slots:
    void init()
    {
        doubles_ = std::make_unique<ControlDoubles>(QStringList{"001", "002"});
        sync_ = std::make_unique<SynchronizedControlController>(&doubles_->model, &doubles_->control);
        actions_ = std::make_unique<DeviceActionsController>(&doubles_->model, &doubles_->control, &doubles_->log, nullptr, &doubles_->timers);
        engine_ = std::make_unique<QQmlEngine>();
        engine_->rootContext()->setContextProperty(QStringLiteral("synchronizedControlBackend"), sync_.get());
        engine_->rootContext()->setContextProperty(QStringLiteral("deviceActionsBackend"), actions_.get());
        QQmlComponent component(engine_.get(), QUrl::fromLocalFile(QStringLiteral(TAVRIN_WORKBENCH_CONTROL_PROBE)));
        probe_.reset(component.create());
        QVERIFY2(probe_ != nullptr, qPrintable(component.errorString()));
    }

    void cleanup()
    {
        probe_.reset();
        engine_.reset();
        actions_.reset();
        sync_.reset();
        doubles_.reset();
    }

    void synchronizedControlFromQml()
    {
        QCOMPARE(read("syncEnabled").toBool(), false);
        QCOMPARE(read("canEnable").toBool(), false);
        QCOMPARE(read("syncStatus").toString(), QStringLiteral("群控已关闭；选中至少两台可控制手机后，点击全选左侧的群控开关开启"));
        call("toggleSync");
        QCOMPARE(read("lastMessage").toString(), QStringLiteral("请先选中至少两台可控制的手机，再开启群控"));
        doubles_->model.setSelection({"001", "002", "003"});
        QCOMPARE(read("selectedCount").toInt(), 3);
        QCOMPARE(read("syncReadyCount").toInt(), 2);
        QCOMPARE(read("canEnable").toBool(), true);
        call("toggleSync");
        QCOMPARE(read("syncEnabled").toBool(), true);
        call("touch", {"002", "down", 0.25, 0.75});
        QCOMPARE(read("lastSourceId").toString(), QStringLiteral("002"));
        QCOMPARE(read("lastTargetIds").toStringList(), (QStringList{"002", "001"}));
        QCOMPARE(read("lastMessage").toString(), QStringLiteral("本次触控已分发到 2 台：002、001；跳过 003（控制未就绪）"));
        QVERIFY(read("syncStatus").toString().endsWith(QStringLiteral("\n本次触控已分发到 2 台：002、001；跳过 003（控制未就绪）")));
        call("cancel");
        QCOMPARE(doubles_->touches(), (QStringList{"002 down 0.25 0.75", "001 down 0.25 0.75", "002 up 0.25 0.75", "001 up 0.25 0.75"}));
        QVERIFY(read("syncChanges").toInt() >= 4);
    }

    void deviceActionsFromQml()
    {
        doubles_->model.setSelection({"003", "001"});
        QCOMPARE(read("targetIds").toStringList(), (QStringList{"003", "001"}));
        QCOMPARE(read("targetCount").toInt(), 2);
        QCOMPARE(read("actionsReadyCount").toInt(), 1);
        QCOMPARE(read("firstTarget").toString(), QStringLiteral("003 · 未就绪"));
        QCOMPARE(call("supports", {"lock"}).toBool(), true);
        QCOMPARE(call("supports", {"Home"}).toBool(), false);
        call("execute", {"volumeDown"});
        QCOMPARE(read("busy").toBool(), true);
        QCOMPARE(read("actionsStatus").toString(), QStringLiteral("正在向 1 台设备发送手势…"));
        QCOMPARE(read("firstResult").toString(), QStringLiteral("! 003 · 请先完成 USB 控制准备"));
        doubles_->timers.advance(60);
        QCOMPARE(read("busy").toBool(), false);
        QCOMPARE(read("results").toList().size(), 2);
        call("executeFor", {"002", "arrowLeft"});
        doubles_->timers.advance(288);
        QCOMPARE(read("firstResult").toString(), QStringLiteral("✓ 002 · 已发送"));
        QCOMPARE(read("actionsStatus").toString(), QStringLiteral("已发送到 1 台设备；未就绪设备已跳过"));
        QVERIFY(read("actionChanges").toInt() >= 4);
    }
};

QTEST_MAIN(WorkbenchControlQmlTest)
#include "WorkbenchControlQmlTest.moc"
