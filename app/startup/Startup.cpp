#include "startup/Startup.h"

#include "startup/BackendGraph.h"
#include "startup/DebuggerArguments.h"
#include "startup/QuitSignalNotifier.h"

#include "platform/environment.h"
#include "platform/instance_lock.h"
#include "platform/win32_error.h"
#include "qml/WorkbenchFont.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>

namespace {

constexpr char instanceMutexName[] = "Local\\Tavrin_iPhone.SingleInstance";
constexpr char mainQmlUrl[] = "qrc:/qt/qml/Tavrin_iPhone/main.qml";

void applyApplicationSettings(QGuiApplication& app)
{
    app.setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Tavrin_iPhone/assets/app/Tavrin.png")));
    // Closing a window never quits by itself: the main window's close handler quits instead.
    app.setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    tavrin::qml::useWorkbenchFont();
    QCoreApplication::setOrganizationName(QStringLiteral("Tavrin"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavrin_iPhone"));
}

// Depends on the organisation and application names, so it is computed after they are set.
QString logPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("logs/capture.txt"));
}

} // namespace

int qMain(int argc, char** argv)
{
    platform::runtime::InstanceLock instance;
    std::error_code lockError;
    if (!instance.tryAcquire(instanceMutexName, lockError)) {
        if (!lockError)
            return 0; // another instance runs; it is not told
        qCritical("Could not create the Tavrin instance mutex (system error %lu)",
                  static_cast<unsigned long>(platform::win32ErrorFromErrno(lockError.value())));
        return 1;
    }

    DebuggerArguments arguments(argc, argv);
    QQuickWindow::setDefaultAlphaBuffer(true);
    QGuiApplication app(arguments.argc(), arguments.argv());
    applyApplicationSettings(app);
    QuitSignalNotifier quitSignals;

    const QString log = logPath();
    platform::env::set("TAVRIN_LOG_FILE", QDir::toNativeSeparators(log).toStdString());

    BackendGraph graph;
    graph.build(log, arguments.rewrites() > 0);
    graph.publish(graph.engine->rootContext());

    const QUrl mainUrl(QString::fromLatin1(mainQmlUrl), QUrl::TolerantMode);
    graph.guardMainObject(mainUrl);
    graph.engine->load(mainUrl);
    if (graph.engine->rootObjects().isEmpty()) {
        qWarning("QML engine produced no root objects; check the qrc module and QML errors above");
        return 1;
    }
    return app.exec();
}
