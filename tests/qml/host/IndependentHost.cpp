// One independent phone window (device 001, mirroring without control) over the test bed's back
// ends, for the desktop tests that read it from outside the process. Prints "ready" once the
// window is shown; ends on SIGTERM through Qt's event loop.
#include "PhoneRecord.h"
#include "QmlBackendGraph.h"
#include "QmlTestBed.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Tavrin"));
    QGuiApplication::setApplicationName(QStringLiteral("IndependentHost"));
    tavrin::test::QmlTestBed::prepareApplication();

    tavrin::test::QmlBackendGraph graph;
    graph.setDevices({tavrin::test::phoneRecord(QStringLiteral("001"), QStringLiteral("测试 iPhone 1"), QStringLiteral("USB"),
                                                QStringLiteral("仅投屏"))});
    QQmlApplicationEngine engine;
    tavrin::test::QmlTestBed::prepareEngine(&engine);
    graph.publish(&engine);

    QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(TAVRIN_INDEPENDENT_HOST_QML)));
    QObject* host = component.create();
    if (!host) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QVariant opened;
    QMetaObject::invokeMethod(host, "open", Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, QStringLiteral("001")));
    auto* window = qobject_cast<QQuickWindow*>(opened.value<QObject*>());
    if (!window) {
        std::fprintf(stderr, "the independent window could not be created\n");
        return 1;
    }
    window->show();
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
