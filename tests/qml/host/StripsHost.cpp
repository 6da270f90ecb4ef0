// A frameless window showing the workbench's title bar, toolbar and status bar over the back-end
// graph of the QML test bed, for the desktop test: a real window manager moves, maximises and
// iconifies it, and the test reads the strips' reactions from the lines printed on standard
// output. Arguments: the window width, and the number of phones to list (default 0).
#include "QmlBackendGraph.h"
#include "QmlTestBed.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>
#include <QVariantList>

#include <cstdio>

namespace {

QVariantMap phone(int n, const QString& state)
{
    const QString id = QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
    return {{QStringLiteral("id"), id},
            {QStringLiteral("udid"), QStringLiteral("00008101-000A1D2E3F4G5H%1").arg(id)},
            {QStringLiteral("name"), QStringLiteral("测试 iPhone %1").arg(n)},
            {QStringLiteral("osVersion"), QStringLiteral("17.4")},
            {QStringLiteral("productType"), QStringLiteral("iPhone14,2")},
            {QStringLiteral("source"), QStringLiteral("USB")},
            {QStringLiteral("group"), QStringLiteral("未分组")},
            {QStringLiteral("state"), state},
            {QStringLiteral("detail"), QString()},
            {QStringLiteral("lockdownAccessible"), true},
            {QStringLiteral("pairRecordPresent"), true}};
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Tavrin"));
    QGuiApplication::setApplicationName(QStringLiteral("StripsHost"));
    tavrin::test::QmlTestBed::prepareApplication();
    const QStringList arguments = QGuiApplication::arguments();
    const int width = arguments.size() > 1 ? arguments.at(1).toInt() : 1440;
    const int phones = arguments.size() > 2 ? arguments.at(2).toInt() : 0;

    tavrin::test::QmlBackendGraph graph;
    QVariantList records;
    const QString states[] = {QStringLiteral("可控制"), QStringLiteral("仅投屏"), QStringLiteral("连接中")};
    for (int n = 1; n <= phones; ++n)
        records.append(phone(n, states[(n - 1) % 3]));
    graph.setDevices(records);

    QQmlApplicationEngine engine;
    tavrin::test::QmlTestBed::prepareEngine(&engine);
    graph.publish(&engine);
    engine.rootContext()->setContextProperty(QStringLiteral("hostWidth"), width > 0 ? width : 1440);
    engine.load(QUrl::fromLocalFile(QStringLiteral(TAVRIN_STRIPS_HOST_QML)));
    if (engine.rootObjects().isEmpty()) {
        std::fprintf(stderr, "the strips' window could not be created\n");
        return 1;
    }
    std::printf("ready config=%s\n", qPrintable(graph.configPath()));
    std::fflush(stdout);
    return application.exec();
}
