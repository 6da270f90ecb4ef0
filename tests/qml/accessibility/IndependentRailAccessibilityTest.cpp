// The fourteen tool cells of an independent window, read through QAccessible as a screen reader
// reads them: a button each, named by the label the cell shows, described by the reason it
// cannot run (empty when it can), the group switch checkable, and the press action running the
// tool as a click does.
#include "PhoneRecord.h"
#include "QmlBackendGraph.h"
#include "QmlTestBed.h"

#include <QAccessible>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <vector>

namespace {

void collectCells(QAccessibleInterface* node, std::vector<QAccessibleInterface*>& cells, int depth = 0)
{
    if (!node || depth > 64)
        return;
    if (node->object() && node->object()->objectName() == QLatin1String("independentToolButton"))
        cells.push_back(node);
    for (int i = 0; i < node->childCount(); ++i)
        collectCells(node->child(i), cells, depth + 1);
}

struct CellText {
    QString name;
    QString description;
};

} // namespace

class IndependentRailAccessibility : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        tavrin::test::QmlTestBed::prepareApplication();
        graph_ = std::make_unique<tavrin::test::QmlBackendGraph>();
        engine_ = std::make_unique<QQmlApplicationEngine>();
        tavrin::test::QmlTestBed::prepareEngine(engine_.get());
        graph_->publish(engine_.get());
        graph_->setDevices({tavrin::test::phoneRecord(QStringLiteral("001"), QStringLiteral("测试 iPhone 1"), QStringLiteral("USB"), QStringLiteral("仅投屏"))});

        QQmlComponent component(engine_.get());
        component.loadUrl(QUrl::fromLocalFile(QStringLiteral(TAVRIN_INDEPENDENT_HOST_QML)));
        QTRY_VERIFY2_WITH_TIMEOUT(!component.isLoading(), "waited 5 s for the host's imports to load", 5000);
        host_.reset(component.create());
        QVERIFY2(host_, qPrintable(component.errorString()));
        QVariant opened;
        QVERIFY(QMetaObject::invokeMethod(host_.get(), "open", Q_RETURN_ARG(QVariant, opened),
                                          Q_ARG(QVariant, QStringLiteral("001"))));
        window_ = qobject_cast<QQuickWindow*>(opened.value<QObject*>());
        QVERIFY2(window_, "the independent window was not created");
        window_->show();
        QVERIFY2(QTest::qWaitForWindowExposed(window_, 5000), "waited 5 s for the independent window to be exposed");
    }

    void cleanupTestCase()
    {
        if (window_)
            window_->close();
        host_.reset();
        engine_.reset();
        graph_.reset();
    }

    // Device 001 mirrors without control: the control tools name the missing preparation, the
    // group switch the missing second phone, and the rest can run.
    void everyCellIsAButtonNamedAndDescribedAsShown()
    {
        const std::vector<QAccessibleInterface*> found = cells();
        const QString noControl = QStringLiteral("请先在反向控制中完成 USB 控制准备");
        const std::vector<CellText> expected = {
            {QStringLiteral("开启群控"), QStringLiteral("请先选中至少两台可控制的手机")},
            {QStringLiteral("方向键 · 上"), noControl},
            {QStringLiteral("方向键 · 下"), noControl},
            {QStringLiteral("方向键 · 左"), noControl},
            {QStringLiteral("方向键 · 右"), noControl},
            {QStringLiteral("音量增大"), noControl},
            {QStringLiteral("音量减小"), noControl},
            {QStringLiteral("返回主屏幕"), noControl},
            {QStringLiteral("打开App切换器"), noControl},
            {QStringLiteral("锁屏"), noControl},
            {QStringLiteral("旋转画面方向"), QString()},
            {QStringLiteral("截图保存"), QStringLiteral("请先开始投屏")},
            {QStringLiteral("录制与输出"), QString()},
            {QStringLiteral("开始该设备投屏"), QString()},
        };
        QCOMPARE(found.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QAccessibleInterface* cell = found[i];
            const QByteArray where = QByteArray::number(qulonglong(i)) + ": " + cell->text(QAccessible::Name).toUtf8();
            QVERIFY2(cell->role() == QAccessible::Button, where.constData());
            QCOMPARE(cell->text(QAccessible::Name), expected[i].name);
            QCOMPARE(cell->text(QAccessible::Description), expected[i].description);
            QVERIFY2(cell->actionInterface(), where.constData());
            QVERIFY2(cell->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()),
                     where.constData());
            QCOMPARE(cell->state().checkable, i == 0);
        }
    }

    // "旋转画面方向" pressed through the interface turns the window's picture as a click does.
    void thePressActionRunsTheTool()
    {
        const std::vector<QAccessibleInterface*> found = cells();
        QAccessibleInterface* rotate = nullptr;
        for (QAccessibleInterface* cell : found) {
            if (cell->text(QAccessible::Name) == QStringLiteral("旋转画面方向"))
                rotate = cell;
        }
        QVERIFY2(rotate, "no cell named 旋转画面方向");
        QCOMPARE(window_->property("screenRotation").toInt(), 0);
        rotate->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE_WITH_TIMEOUT(window_->property("screenRotation").toInt(), 90, 5000);
        QVERIFY(window_->property("landscape").toBool());
    }

private:
    std::vector<QAccessibleInterface*> cells()
    {
        std::vector<QAccessibleInterface*> found;
        collectCells(QAccessible::queryAccessibleInterface(window_), found);
        return found;
    }

    std::unique_ptr<tavrin::test::QmlBackendGraph> graph_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    std::unique_ptr<QObject> host_;
    QQuickWindow* window_ = nullptr;
};

QTEST_MAIN(IndependentRailAccessibility)
#include "IndependentRailAccessibilityTest.moc"
