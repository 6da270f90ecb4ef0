// A window with the panel host over the test bed's back-end graph, for the panels' desktop run:
// the scene named by the first argument sets the doubles, opens its panel, and the window is
// then driven with xdotool and photographed. Arguments: the scene, and "dark" for the dark theme.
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
    QGuiApplication::setApplicationName(QStringLiteral("PanelsHost"));
    tavrin::test::QmlTestBed::prepareApplication();
    const QStringList arguments = QGuiApplication::arguments();

    // The tool panels' scenes run over the real screenshot and window-management controllers.
    const bool realTools = arguments.value(1).startsWith(QStringLiteral("tool-"));
    tavrin::test::QmlBackendGraph graph(nullptr, realTools ? tavrin::test::QmlBackendGraph::Tools::Real
                                                           : tavrin::test::QmlBackendGraph::Tools::Doubles);
    QQmlApplicationEngine engine;
    tavrin::test::QmlTestBed::prepareEngine(&engine);
    graph.publish(&engine);
    engine.rootContext()->setContextProperty(QStringLiteral("hostScene"), arguments.value(1));
    engine.load(QUrl::fromLocalFile(QStringLiteral(TAVRIN_PANELS_HOST_QML)));
    if (engine.rootObjects().isEmpty()) {
        std::fprintf(stderr, "the panels' window could not be created\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
