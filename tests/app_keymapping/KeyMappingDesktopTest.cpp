// Real keys: a private X server with openbox, Qt's xcb platform, and xdotool typing into a window
// whose focused item names phone 001. The keys go through the real control controller to the
// stand-in bridge, which logs every frame it decodes; the test reads the keyboard and touch frames
// back from that log.
#include "ConfigFolder.h"
#include "PrivateDesktop.h"
#include "app_control/ControllerBench.h"

#include "platform/environment.h"
#include "shell/LogController.h"
#include "support/TempDir.h"
#include "workbench/KeyMappingController.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QShortcut>
#include <QTest>

#include <memory>

using namespace tavrin::test;

namespace {

constexpr int waitLimitMs = 10000;
const QString phoneUdid = QStringLiteral("00008110-000A1B2C3D4E5F60");

QString windowId(const QWindow* window)
{
    return QString::number(static_cast<quint64>(window->winId()));
}

} // namespace

class KeyMappingDesktopTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ControllerBench> control_;
    std::unique_ptr<TempDir> folder_;
    std::unique_ptr<LogController> log_;
    std::unique_ptr<KeyMappingController> mappings_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;

    QList<QJsonObject> decoded(const QString& kind) const
    {
        QList<QJsonObject> frames;
        QFile file(control_->folder.filePath(QStringLiteral("record.jsonl")));
        if (!file.open(QIODevice::ReadOnly))
            return frames;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject frame = QJsonDocument::fromJson(line).object().value(QStringLiteral("frame")).toObject();
            if (frame.value(QStringLiteral("kind")).toString() == kind)
                frames.append(frame);
        }
        return frames;
    }

    QList<QList<int>> keyboardLists() const
    {
        QList<QList<int>> lists;
        for (const QJsonObject& frame : decoded(QStringLiteral("keyboard_batch"))) {
            QList<int> usages;
            for (const QJsonValue& usage : frame.value(QStringLiteral("usages")).toArray())
                usages.append(usage.toInt());
            lists.append(usages);
        }
        return lists;
    }

    bool xdotool(const QStringList& arguments)
    {
        return desktop::xdotool(arguments);
    }

private slots:
    void initTestCase()
    {
        useWorkbenchApplicationNames();
        removeConfigFolder();
        control_ = std::make_unique<ControllerBench>(true);
        control_->model.setDevices({phone(QStringLiteral("001"), phoneUdid)});
        control_->script(QStringLiteral("check-setup"), {out(setupCompleted(phoneUdid)), exitWith(0)});
        control_->script(QStringLiteral("usb"), {out(readyEvent(1, phoneUdid))});
        folder_ = std::make_unique<TempDir>();
        log_ = std::make_unique<LogController>(QString::fromStdString((*folder_ / "gui.log").string()));
        mappings_ = std::make_unique<KeyMappingController>(&control_->model, control_->controller.get(),
                                                           control_->store.get(), log_.get());
        control_->controller->connectDevice(QStringLiteral("001"));
        CONTROL_WAIT(control_->controller->readyFor(QStringLiteral("001")), waitLimitMs, "phone 001's control to be ready");

        engine_ = std::make_unique<QQmlEngine>();
        QQmlComponent component(engine_.get(), QUrl::fromLocalFile(QStringLiteral(TAVRIN_DISPATCH_PROBE)));
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window_ != nullptr, qPrintable(component.errorString()));
        window_->setTitle(QStringLiteral("keys for phone 001"));
        QVERIFY2(QTest::qWaitForWindowExposed(window_.get(), waitLimitMs), "the window was never exposed");
        QVERIFY2(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowId(window_.get())}),
                 "xdotool could not activate the window");
        QVERIFY2(QTest::qWaitForWindowActive(window_.get(), waitLimitMs), "the window never became active");
        auto* screen = window_->findChild<QQuickItem*>(QStringLiteral("phone001"));
        QVERIFY(screen != nullptr);
        screen->forceActiveFocus();
        QTRY_VERIFY2_WITH_TIMEOUT(window_->activeFocusItem() == screen, "phone 001's screen never took the focus", waitLimitMs);
    }

    void typedTextArrivesAsHeldUsageLists()
    {
        QVERIFY2(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("aB1")}),
                 "xdotool could not type");
        // xdotool types a capital with Shift down, the letter down, Shift up, the letter up.
        const QList<QList<int>> expected{{0x04}, {}, {0xE1}, {0xE1, 0x05}, {0x05}, {}, {0x1E}, {}};
        QTRY_VERIFY2_WITH_TIMEOUT(keyboardLists().size() >= expected.size(),
                                  qPrintable(QStringLiteral("the bridge to read %1 keyboard frames").arg(expected.size())), waitLimitMs);
        QCOMPARE(keyboardLists(), expected);
        QVERIFY(mappings_->keyboardOwnerId().isEmpty());
    }

    void heldKeysGoDownAndUpWhereXdotoolSaysSo()
    {
        const qsizetype before = keyboardLists().size();
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("shift")}));
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("slash")}));
        QTRY_VERIFY2_WITH_TIMEOUT(keyboardLists().size() >= before + 2, "Shift and ? held on the phone", waitLimitMs);
        QCOMPARE(keyboardLists().last(), (QList<int>{0xE1, 0x38}));
        // Shift comes up first: ? is still held.
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("shift")}));
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("slash")}));
        QTRY_VERIFY2_WITH_TIMEOUT(keyboardLists().size() >= before + 4, "both keys released on the phone", waitLimitMs);
        QCOMPARE(keyboardLists().mid(before), (QList<QList<int>>{{0xE1}, {0xE1, 0x38}, {0x38}, {}}));
    }

    void aForwardedKeyIsNotTakenByAnApplicationShortcut()
    {
        QShortcut shortcut(QKeySequence(QStringLiteral("Ctrl+A")), window_.get());
        int activations = 0;
        connect(&shortcut, &QShortcut::activated, this, [&activations] { ++activations; });
        const qsizetype before = keyboardLists().size();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
        QTRY_VERIFY2_WITH_TIMEOUT(keyboardLists().size() >= before + 4, "Ctrl+A pressed and released on the phone", waitLimitMs);
        QCOMPARE(keyboardLists().mid(before), (QList<QList<int>>{{0xE0}, {0xE0, 0x04}, {0x04}, {}}));
        QCOMPARE(activations, 0);
        // Where the focused item names no phone the shortcut works as ever.
        auto* wall = window_->findChild<QQuickItem*>(QStringLiteral("wall"));
        wall->forceActiveFocus();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
        QTRY_VERIFY2_WITH_TIMEOUT(activations == 1, "the shortcut to take Ctrl+A on the device wall", waitLimitMs);
        QCOMPARE(keyboardLists().size(), before + 4);
        window_->findChild<QQuickItem*>(QStringLiteral("phone001"))->forceActiveFocus();
    }

    void aMappedKeyPlaysItsTouchesAtTheMappedPoint()
    {
        const QVariantMap request{{QStringLiteral("name"), QStringLiteral("点击")}, {QStringLiteral("key"), QStringLiteral("j")},
                                  {QStringLiteral("action"), QStringLiteral("tap")}, {QStringLiteral("x"), 30},
                                  {QStringLiteral("y"), 80}};
        QVERIFY2(mappings_->saveMapping(request), qPrintable(mappings_->status()));
        mappings_->setEnabled(true);
        const qsizetype keyboardBefore = keyboardLists().size();
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("j")}));
        QTest::qWait(200);
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("j")}));
        QTRY_VERIFY2_WITH_TIMEOUT(decoded(QStringLiteral("touch_batch")).size() >= 2, "the tap's two touch frames", waitLimitMs);
        QStringList actions;
        for (const QJsonObject& frame : decoded(QStringLiteral("touch_batch"))) {
            const QJsonObject point = frame.value(QStringLiteral("points")).toArray().first().toObject();
            actions << point.value(QStringLiteral("action")).toString();
            QCOMPARE(point.value(QStringLiteral("normalizedX")).toDouble(), 0.30);
            QCOMPARE(point.value(QStringLiteral("normalizedY")).toDouble(), 0.80);
        }
        QCOMPARE(actions, (QStringList{QStringLiteral("down"), QStringLiteral("up")}));
        QCOMPARE(keyboardLists().size(), keyboardBefore);
        QCOMPARE(mappings_->status(), QStringLiteral("已发送映射：点击"));
        desktop::screenshot(QStringLiteral("keys.png"));
    }

    void cleanupTestCase()
    {
        window_.reset();
        engine_.reset();
        mappings_.reset();
        control_.reset();
        log_.reset();
        folder_.reset();
    }
};

int main(int argc, char** argv)
{
    return tavrin::test::runOnPrivateDesktop<KeyMappingDesktopTest>(argc, argv);
}

#include "KeyMappingDesktopTest.moc"
