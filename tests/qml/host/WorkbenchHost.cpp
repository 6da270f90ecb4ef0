// The workbench window (main.qml) over the back-end graph of the QML test bed, for the desktop
// test: every line on standard input is evaluated as an expression in the window's context (so
// the test can open a panel, switch the theme or open the pairing dialog). A close ends the host with code 0 after the
// configuration is written, as the program's forced quit does. Prints "ready config=<file>".
#include "QmlBackendGraph.h"
#include "PhoneRecord.h"
#include "QmlTestBed.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QVariantList>

#include <cstdio>
#include <unistd.h>

namespace {

// appShutdownBackend of the host: the configuration goes to disk, then the host ends with 0.
class HostShutdown : public QObject {
    Q_OBJECT

public:
    explicit HostShutdown(tavrin::test::QmlBackendGraph* graph) : graph_(graph) {}
    Q_INVOKABLE void forceQuit()
    {
        graph_->saveConfig();
        std::printf("forceQuit\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

private:
    tavrin::test::QmlBackendGraph* graph_;
};

// Where the desktop test clicks: the window coordinates of a named item's centre.
class HostProbe : public QObject {
    Q_OBJECT

public:
    explicit HostProbe(QQuickWindow* window) : window_(window) {}
    Q_INVOKABLE QString centerOf(const QString& name) const
    {
        QQuickItem* item = find(window_->contentItem(), name);
        if (!item)
            return QStringLiteral("none");
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        return QStringLiteral("%1 %2").arg(qRound(centre.x())).arg(qRound(centre.y()));
    }

private:
    static QQuickItem* find(QQuickItem* item, const QString& name)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == name && item->isVisible())
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = find(child, name))
                return found;
        }
        return nullptr;
    }

    QQuickWindow* window_;
};

QVariantMap entry(const QString& name, const QString& status, bool installed, bool running)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("category"), QStringLiteral("系统服务")},
            {QStringLiteral("detail"), QStringLiteral("%1：%2").arg(name, status)},
            {QStringLiteral("source"), QStringLiteral("Debian")},
            {QStringLiteral("installed"), installed},
            {QStringLiteral("running"), running},
            {QStringLiteral("status"), status}};
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Tavrin"));
    QGuiApplication::setApplicationName(QStringLiteral("WorkbenchHost"));
    tavrin::test::QmlTestBed::prepareApplication();

    tavrin::test::QmlBackendGraph graph;
    graph.setDevices({tavrin::test::phoneRecord(QStringLiteral("001"), QStringLiteral("测试 iPhone 1"), QStringLiteral("USB"), QStringLiteral("可控制")),
                      tavrin::test::phoneRecord(QStringLiteral("002"), QStringLiteral("测试 iPhone 2"), QStringLiteral("USB"), QStringLiteral("连接中断")),
                      tavrin::test::phoneRecord(QStringLiteral("003"), QStringLiteral("<b>客厅</b> iPhone"), QStringLiteral("AirPlay"),
                            QStringLiteral("仅投屏"))});
    graph.appendLog(QStringLiteral("2026-12-27 10:00:00.000 [tid=1] [seq=1] [level=INFO] [category=gui] [session=a] "
                                   "event=start version=1\n"
                                   "2026-12-27 10:00:00.120 [tid=1] [seq=2] [level=WARN] [category=usb] [session=a] "
                                   "event=preflight device=001 result=driver_missing 驱动缺失\n"));

    QQmlApplicationEngine engine;
    tavrin::test::QmlTestBed::prepareEngine(&engine);
    graph.publish(&engine);
    HostShutdown shutdown(&graph);
    engine.rootContext()->setContextProperty(QStringLiteral("appShutdownBackend"), &shutdown);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tavrin_iPhone/main.qml")));
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "the workbench window could not be created\n");
        return 1;
    }

    QObject* inventory = engine.rootContext()->contextProperty(QStringLiteral("usbDriverInventoryBackend")).value<QObject*>();
    const QVariantList entries{entry(QStringLiteral("usbmuxd"), QStringLiteral("运行中"), true, true),
                               entry(QStringLiteral("libusb"), QStringLiteral("已安装"), true, false),
                               entry(QStringLiteral("投屏过滤驱动"), QStringLiteral("文件缺失"), true, false),
                               entry(QStringLiteral("Apple 移动设备支持"), QStringLiteral("未安装"), false, false)};
    QMetaObject::invokeMethod(inventory, "fakeEntries", Q_ARG(QVariantList, entries));
    QObject* discovery = engine.rootContext()->contextProperty(QStringLiteral("usbDiscoveryBackend")).value<QObject*>();
    QMetaObject::invokeMethod(discovery, "fakeStatus", Q_ARG(QString, QStringLiteral("已识别 2 台 USB 设备。")));
    QObject* drivers = engine.rootContext()->contextProperty(QStringLiteral("usbDriversBackend")).value<QObject*>();
    QMetaObject::invokeMethod(drivers, "fakeStatus",
                              Q_ARG(QString, QStringLiteral("Apple 设备服务可用；投屏过滤驱动需对所选设备单独检查。")));

    HostProbe probe(window);
    engine.rootContext()->setContextProperty(QStringLiteral("hostProbe"), &probe);
    QQmlContext* windowContext = qmlContext(window);
    // An answer goes out once the window has drawn a frame after the expression, so a screenshot
    // taken on it shows what the expression changed, however busy the machine; two seconds at
    // most, for a window that draws nothing.
    QByteArrayList answers;
    QTimer answerLimit;
    answerLimit.setSingleShot(true);
    answerLimit.setInterval(2000);
    const auto sendAnswers = [&] {
        answerLimit.stop();
        for (const QByteArray& answer : std::as_const(answers))
            std::fputs(answer.constData(), stdout);
        answers.clear();
        std::fflush(stdout);
    };
    QObject::connect(window, &QQuickWindow::frameSwapped, &application, sendAnswers);
    QObject::connect(&answerLimit, &QTimer::timeout, &application, sendAnswers);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[512];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            QQmlExpression expression(windowContext, window, line);
            const QVariant result = expression.evaluate();
            answers.append("= " + result.toString().toUtf8() + ' '
                           + (expression.hasError() ? expression.error().toString().toUtf8() : QByteArray()) + '\n');
            if (!answerLimit.isActive())
                answerLimit.start();
            window->update();
        }
    });

    std::printf("ready config=%s\n", qPrintable(graph.configPath()));
    std::fflush(stdout);
    return application.exec();
}

#include "WorkbenchHost.moc"
