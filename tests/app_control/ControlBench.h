#pragma once
// One control session against the stand-in bridge: a device list, the scripts of the stand-in's
// modes, what it recorded, and the session's diagnostic lines and text answers.
#include "control/UsbControlSession.h"
#include "devices/DeviceModel.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace tavrin::test {

inline const QString PhoneUdid = QStringLiteral("00008110-000A1B2C3D4E5F60");

inline QVariantMap controlPhone(const QString& state = QStringLiteral("仅投屏"), const QString& udid = PhoneUdid,
                                const QString& source = QStringLiteral("USB"), const QString& osVersion = QStringLiteral("17.4"))
{
    return {{QStringLiteral("id"), QStringLiteral("phone-1")}, {QStringLiteral("udid"), udid},
            {QStringLiteral("name"), QStringLiteral("Ann's iPhone")}, {QStringLiteral("osVersion"), osVersion},
            {QStringLiteral("source"), source}, {QStringLiteral("state"), state}};
}

// Waits for a condition, failing the test with what it waited for after the limit.
#define CONTROL_WAIT(condition, limitMs, what)                                                       \
    do {                                                                                             \
        const QDeadlineTimer deadline_(limitMs);                                                     \
        while (!(condition) && !deadline_.hasExpired())                                              \
            QTest::qWait(2);                                                                         \
        if (!(condition))                                                                            \
            QFAIL(qPrintable(QStringLiteral("gave up after %1 ms waiting for %2").arg(limitMs).arg(what))); \
    } while (false)

// Writes the script of one of the stand-in's modes into its folder, one JSON step a line.
inline void writeStandInScript(const QTemporaryDir& folder, const QString& mode, const QList<QJsonObject>& steps)
{
    QFile file(folder.filePath(mode + QStringLiteral(".script")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const QJsonObject& step : steps)
        file.write(QJsonDocument(step).toJson(QJsonDocument::Compact) + '\n');
}

// Every line the stand-ins started with this folder recorded, in order.
inline QList<QJsonObject> standInRecords(const QTemporaryDir& folder)
{
    QList<QJsonObject> result;
    QFile file(folder.filePath(QStringLiteral("record.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            result << QJsonDocument::fromJson(line).object();
    return result;
}

struct ControlBench {
    // The application folder holds tools/UsbTouchBridge: the stand-in's by default.
    explicit ControlBench(const QString& applicationFolder = QStringLiteral(TAVRIN_STANDIN_APP_FOLDER))
    {
        model.setDevices({controlPhone()});
        session = std::make_unique<UsbControlSession>(&model, nullptr);
        session->setApplicationFolder(applicationFolder);
        UsbControlSession::Limits limits;
        limits.stopKillMs = 300;
        limits.textTimeoutMs = 400;
        limits.readyWatchdogMs = 5000;
        limits.runtimeProbeMs = 5000;
        limits.setupProbeMs = 5000;
        limits.trustProbeMs = 5000;
        session->setLimits(limits);
        session->setEnvironmentSource([this] {
            QList<QPair<QString, QString>> variables = extraEnvironment;
            variables.append({QStringLiteral("TAVRIN_STANDIN_FOLDER"), folder.path()});
            if (!hasPath)
                return variables;
            variables.append({QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")});
            return variables;
        });
        QObject::connect(session.get(), &UsbControlSession::diagnostic, [this](const QString&, const QString& line) { lines << line; });
        QObject::connect(session.get(), &UsbControlSession::textResult, [this](const QString& id, bool ok, const QString& code) {
            answers << QStringLiteral("%1 %2 %3").arg(id, ok ? QStringLiteral("ok") : QStringLiteral("failed"), code).trimmed();
        });
    }

    ~ControlBench()
    {
        // The session ends its children (bounded) when it is destroyed.
        session.reset();
    }

    void script(const QString& mode, const QList<QJsonObject>& steps) { writeStandInScript(folder, mode, steps); }
    QList<QJsonObject> records() const { return standInRecords(folder); }

    QList<QJsonObject> frames() const
    {
        QList<QJsonObject> result;
        for (const QJsonObject& line : records())
            if (line.contains(QStringLiteral("frame")) || line.contains(QStringLiteral("rejected")))
                result << line;
        return result;
    }

    QList<QJsonObject> launches() const
    {
        QList<QJsonObject> result;
        for (const QJsonObject& line : records())
            if (line.contains(QStringLiteral("args")))
                result << line;
        return result;
    }

    bool logged(const QString& start) const
    {
        for (const QString& line : lines)
            if (line.startsWith(start))
                return true;
        return false;
    }

    int loggedCount(const QString& start) const
    {
        int count = 0;
        for (const QString& line : lines)
            count += line.startsWith(start) ? 1 : 0;
        return count;
    }

    QTemporaryDir folder;
    DeviceModel model;
    std::unique_ptr<UsbControlSession> session;
    QList<QPair<QString, QString>> extraEnvironment;
    bool hasPath = true;
    QStringList lines;
    QStringList answers;
};

inline QJsonObject out(const QJsonObject& line)
{
    return {{QStringLiteral("out"), QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact))}};
}
inline QJsonObject outText(const QString& text) { return {{QStringLiteral("out"), text}}; }
inline QJsonObject raw(const QString& text) { return {{QStringLiteral("raw"), text}}; }
inline QJsonObject err(const QString& text) { return {{QStringLiteral("err"), text}}; }
inline QJsonObject sleepMs(int ms) { return {{QStringLiteral("sleep"), ms}}; }
inline QJsonObject awaitFrames(int n) { return {{QStringLiteral("frames"), n}}; }
inline QJsonObject exitWith(int code) { return {{QStringLiteral("exit"), code}}; }

inline QJsonObject readyEvent(qint64 generation = 1, const QString& udid = PhoneUdid, const QString& transport = QStringLiteral("usb"))
{
    return {{QStringLiteral("event"), QStringLiteral("ready")}, {QStringLiteral("protocol"), 2},
            {QStringLiteral("generation"), generation}, {QStringLiteral("transport"), transport},
            {QStringLiteral("gateOpen"), true}, {QStringLiteral("udid"), udid},
            {QStringLiteral("capabilities"), QJsonArray{QStringLiteral("tavrin.touch.v2"), QStringLiteral("tavrin.clipboard.rpc.v1"),
                                                       QStringLiteral("tavrin.usb_keyboard.v1")}}};
}

inline QJsonObject setupCompleted(const QString& udid = PhoneUdid)
{
    return {{QStringLiteral("state"), QStringLiteral("Completed")}, {QStringLiteral("code"), QString()}, {QStringLiteral("udid"), udid}};
}

inline QStringList argsOf(const QJsonObject& launch)
{
    QStringList args;
    for (const QJsonValue& value : launch.value(QStringLiteral("args")).toArray())
        args << value.toString();
    return args;
}

// A USB session brought to its bridge through a passing setup probe; the bridge plays the steps.
inline void startReady(ControlBench& bench, const QList<QJsonObject>& bridgeSteps)
{
    bench.script(QStringLiteral("check-setup"), {out(setupCompleted()), exitWith(0)});
    bench.script(QStringLiteral("usb"), bridgeSteps);
    bench.session->setRuntimeReady();
    bench.session->connectDevice(QStringLiteral("phone-1"));
}

} // namespace tavrin::test
