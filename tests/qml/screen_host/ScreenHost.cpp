// A window of phone screens over the test bed's graph for the desktop test. Arguments:
//   gallery <card|window> <page>  every state word side by side, for screenshots
//   drag                          one live, touchable phone at window size; every touch is printed
//   other                         an empty window that takes the activation away
// The picture is a still 1170 x 2532 phone frame stored in the real "usbframe" provider.
#include "PhoneFramePainter.h"
#include "QmlBackendGraph.h"
#include "QmlTestBed.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Tavrin"));
    QGuiApplication::setApplicationName(QStringLiteral("ScreenHost"));
    tavrin::test::QmlTestBed::prepareApplication();
    const QStringList arguments = QGuiApplication::arguments();
    const QString mode = arguments.value(1, QStringLiteral("gallery"));

    tavrin::test::QmlBackendGraph graph;
    QQmlApplicationEngine engine;
    tavrin::test::QmlTestBed::prepareEngine(&engine);
    graph.publish(&engine);
    graph.setFrameImage(QStringLiteral("phone"), tavrin::test::paintPhoneFrame(1170, 2532));
    engine.rootContext()->setContextProperty(QStringLiteral("hostMode"), mode);
    engine.rootContext()->setContextProperty(QStringLiteral("hostScale"), arguments.value(2, QStringLiteral("card")));
    engine.rootContext()->setContextProperty(QStringLiteral("hostPage"), arguments.value(3, QStringLiteral("0")).toInt());
    engine.load(QUrl::fromLocalFile(QStringLiteral(TAVRIN_SCREEN_HOST_QML)));
    if (engine.rootObjects().isEmpty()) {
        std::fprintf(stderr, "the phone screens' window could not be created\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
