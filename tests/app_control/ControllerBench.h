#pragma once
// The control controller over real sessions against the stand-in bridge: a device list, the
// stand-in's scripts, a manual clock for the controller's limits, and its diagnostic lines.
#include "ControlBench.h"

#include <algorithm>

#include "support/ManualClock.h"
#include "control/UsbControlController.h"
#include "shell/LocalConfigStore.h"

namespace tavrin::test {

inline QVariantMap phone(const QString& id, const QString& udid, const QString& source = QStringLiteral("USB"),
                         const QString& state = QStringLiteral("仅投屏"), const QString& osVersion = QStringLiteral("17.4"))
{
    QVariantMap record = controlPhone(state, udid, source, osVersion);
    record.insert(QStringLiteral("id"), id);
    return record;
}

struct ControllerBench {
    explicit ControllerBench(bool withStore = false)
    {
        if (withStore)
            store = std::make_unique<LocalConfigStore>();
        makeController();
    }

    void makeController()
    {
        controller = std::make_unique<UsbControlController>(&model, nullptr, store.get(), nullptr, clock);
        controller->setSessionPreparer([this](UsbControlSession* session) {
            session->setApplicationFolder(QStringLiteral(TAVRIN_STANDIN_APP_FOLDER));
            UsbControlSession::Limits limits;
            limits.stopKillMs = 300;
            limits.readyWatchdogMs = 5000;
            limits.runtimeProbeMs = 5000;
            limits.setupProbeMs = 5000;
            limits.trustProbeMs = 5000;
            limits.destroyProbeWaitMs = 300;
            limits.destroyBridgeWaitMs = 500;
            limits.destroyKillWaitMs = 500;
            session->setLimits(limits);
            session->setRuntimeReady();
            session->setEnvironmentSource([this] {
                return QList<QPair<QString, QString>>{{QStringLiteral("TAVRIN_STANDIN_FOLDER"), folder.path()},
                                                      {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
            });
        });
        QObject::connect(controller.get(), &UsbControlController::diagnostic,
                         [this](const QString& id, const QString& line) { lines << (id.isEmpty() ? QString() : id + QLatin1Char(' ')) + line; });
    }

    ~ControllerBench() { controller.reset(); }

    void script(const QString& mode, const QList<QJsonObject>& steps) { writeStandInScript(folder, mode, steps); }

    QStringList matching(const QString& part) const
    {
        QStringList found;
        for (const QString& line : lines)
            if (line.contains(part))
                found << line;
        return found;
    }

    int launchCount() const
    {
        const QList<QJsonObject> records = standInRecords(folder);
        return static_cast<int>(std::count_if(records.cbegin(), records.cend(),
                                              [](const QJsonObject& record) { return record.contains(QStringLiteral("args")); }));
    }

    void advance(int ms) { clock.advance(std::chrono::milliseconds(ms)); }

    QTemporaryDir folder;
    ManualClock clock;
    DeviceModel model;
    std::unique_ptr<LocalConfigStore> store;
    std::unique_ptr<UsbControlController> controller;
    QStringList lines;
};

} // namespace tavrin::test
