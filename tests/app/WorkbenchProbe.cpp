// A small stand-in for the workbench's start-up, run as its own process by the persistence tests:
// it builds the back-end objects the way the start-up does, performs one command, and ends the
// way every quit of the workbench ends, through the forced quit.
// Usage: app_workbench_probe <log file> <command> [arguments]
//   ids <udid>...           print the display id of each phone
//   organise <udid>         group the phone ("前台" renamed "柜台") and give it an alias
//   show <udid>             print the phone's display id, group, alias and the group names
//   change-then-quit <ms>   change two settings and quit <ms> later
#include "ConfigFolder.h"

#include "devices/DeviceGroupStore.h"
#include "devices/DeviceIdentityStore.h"
#include "devices/DeviceModel.h"
#include "devices/DeviceProfileStore.h"
#include "shell/AppSettings.h"
#include "shell/AppShutdownController.h"
#include "shell/CoreLogSink.h"
#include "shell/ExitPreparation.h"
#include "shell/LocalConfigStore.h"
#include "shell/LogController.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

namespace {

// Takes every record and keeps it in memory, as the core's logger buffers lines between its
// flushes: whatever is still buffered when the process terminates never reaches the file.
class BufferingCore : public CoreLogSink {
public:
    bool logMessage(const QString& text) override
    {
        buffered.append(text);
        return true;
    }
    QStringList buffered;
};

QVariantMap usbPhone(DeviceIdentityStore& ids, const QString& udid)
{
    return {{QStringLiteral("id"), ids.idForUdid(udid)},
            {QStringLiteral("udid"), udid},
            {QStringLiteral("name"), QStringLiteral("iPhone")},
            {QStringLiteral("source"), QStringLiteral("USB")},
            {QStringLiteral("state"), QStringLiteral("待投屏")}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tavrin::test::useWorkbenchApplicationNames();
    const QStringList arguments = app.arguments().mid(2);
    if (arguments.isEmpty())
        return 2;
    const QString command = arguments.first();
    QTextStream out(stdout);

    LogController logs(app.arguments().at(1));
    BufferingCore core;
    logs.setCore(&core);
    LocalConfigStore config;
    AppSettings settings(&config);
    DeviceModel model;
    DeviceProfileStore profiles(&config, &model);
    DeviceGroupStore groups(&config, &model);
    model.setProfileStore(&profiles);
    model.setGroupStore(&groups);
    QObject::connect(&profiles, &DeviceProfileStore::profilesChanged, &model, &DeviceModel::refreshProfiles);
    QObject::connect(&groups, &DeviceGroupStore::changed, &model, &DeviceModel::refreshGroups);
    DeviceIdentityStore ids(&config);
    AppShutdownController shutdown;
    const QString shutdownCategory = QStringLiteral("退出诊断");
    QObject::connect(&shutdown, &AppShutdownController::diagnostic, &logs,
                     [&logs, shutdownCategory](const QString& message) { logs.record(shutdownCategory, message); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &shutdown, &AppShutdownController::forceQuit);
    shutdown.setExitPreparation(persistBeforeExit(&config, &logs, shutdownCategory));

    int quitAfterMs = 0;
    if (command == QLatin1String("ids")) {
        QStringList answer;
        for (const QString& udid : arguments.mid(1))
            answer.append(ids.idForUdid(udid));
        out << answer.join(QLatin1Char(' ')) << Qt::endl;
    } else if (command == QLatin1String("organise") && arguments.size() == 2) {
        const QVariantMap phone = usbPhone(ids, arguments.at(1));
        model.setDevices({phone});
        const QString id = phone.value(QStringLiteral("id")).toString();
        const QStringList errors{groups.create(QStringLiteral("前台")),
                                 groups.assign({id}, QStringLiteral("前台")),
                                 groups.rename(QStringLiteral("前台"), QStringLiteral("柜台")),
                                 profiles.save(id, QStringLiteral("收银台"), QStringLiteral("usb"), QStringLiteral("ble"))};
        out << errors.join(QString()) << Qt::endl;
    } else if (command == QLatin1String("show") && arguments.size() == 2) {
        const QString udid = arguments.at(1);
        out << ids.idForUdid(udid) << '|' << groups.groupForUdid(udid) << '|' << profiles.aliasForUdid(udid) << '|'
            << groups.names().join(QLatin1Char(',')) << Qt::endl;
    } else if (command == QLatin1String("change-then-quit") && arguments.size() == 2) {
        settings.setGroupSize(720);
        settings.setDarkMode(true);
        quitAfterMs = arguments.at(1).toInt();
    } else {
        return 2;
    }
    QTimer::singleShot(quitAfterMs, &app, &QCoreApplication::quit);
    app.exec();
    // The forced quit ends the process inside the event loop's last turn; reaching this line
    // means it failed.
    return 3;
}
