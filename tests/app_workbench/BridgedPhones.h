#pragma once
// Phones on the real control controller, each session running the stand-in bridge in a folder of
// its own: its scripts there, every frame it read recorded there with the time it arrived, and a
// "hold-input" file there stops its reading. The phones are USB records 001, 002, ... whose
// bridges report ready once their setup probe passed.
#include "app_control/ControlBench.h"

#include "control/UsbControlController.h"
#include "control/UsbControlSession.h"
#include "devices/DeviceModel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <memory>

namespace tavrin::test {

// One touch, button or other frame a stand-in bridge read.
struct ReadFrame {
    QString kind;
    QString action; // touch action, or button state
    double x = 0;
    double y = 0;
    int usage = 0;
    qint64 readNs = 0;
};

struct BridgedPhones {
    explicit BridgedPhones(int count)
    {
        QVariantList records;
        for (int n = 1; n <= count; ++n) {
            const QString id = QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
            const QString udid = QStringLiteral("00008110-000A1B2C3D4E%1").arg(n, 4, 10, QLatin1Char('0'));
            ids << id;
            udids.insert(id, udid);
            QVariantMap record = controlPhone(QStringLiteral("仅投屏"), udid);
            record.insert(QStringLiteral("id"), id);
            records << record;
            QDir(root.path()).mkdir(id);
            writeScript(id, QStringLiteral("check-setup"), {out(setupCompleted(udid)), exitWith(0)});
            writeScript(id, QStringLiteral("usb"), {out(readyEvent(1, udid))});
        }
        model.setDevices(records);
        control = std::make_unique<UsbControlController>(&model, nullptr, nullptr);
        control->setSessionPreparer([this](UsbControlSession* session) {
            session->setApplicationFolder(QStringLiteral(TAVRIN_STANDIN_APP_FOLDER));
            session->setRuntimeReady();
            session->setEnvironmentSource([this, session] {
                return QList<QPair<QString, QString>>{{QStringLiteral("TAVRIN_STANDIN_FOLDER"), folderOf(session->deviceId())},
                                                      {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
            });
        });
    }

    ~BridgedPhones()
    {
        for (const QString& id : ids)
            QFile::remove(folderOf(id) + QStringLiteral("/hold-input"));
        // The sessions end their bridges (bounded) when the controller goes.
        control.reset();
    }

    QString folderOf(const QString& id) const { return root.filePath(id); }

    void writeScript(const QString& id, const QString& mode, const QList<QJsonObject>& steps) const
    {
        QFile file(folderOf(id) + QLatin1Char('/') + mode + QStringLiteral(".script"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        for (const QJsonObject& step : steps)
            file.write(QJsonDocument(step).toJson(QJsonDocument::Compact) + '\n');
    }

    // Connects the phones one after another through the controller's handshake queue.
    void connect(const QStringList& which)
    {
        for (const QString& id : which)
            control->connectDevice(id);
    }

    bool allReady(const QStringList& which) const
    {
        return std::all_of(which.cbegin(), which.cend(), [this](const QString& id) { return control->readyFor(id); });
    }

    void hold(const QString& id, bool held) const
    {
        QFile file(folderOf(id) + QStringLiteral("/hold-input"));
        if (held)
            file.open(QIODevice::WriteOnly);
        else
            file.remove();
    }

    qsizetype pendingInput(const QString& id) const
    {
        const UsbControlSession* session = control->sessionFor(id);
        return session ? session->pendingInputBytes() : 0;
    }

    QList<ReadFrame> frames(const QString& id) const
    {
        QList<ReadFrame> result;
        QFile file(folderOf(id) + QStringLiteral("/record.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (!object.contains(QStringLiteral("frame")))
                continue;
            const QJsonObject frame = object.value(QStringLiteral("frame")).toObject();
            ReadFrame read;
            read.kind = frame.value(QStringLiteral("kind")).toString();
            read.readNs = static_cast<qint64>(object.value(QStringLiteral("readNs")).toDouble());
            if (read.kind == QLatin1String("touch_batch")) {
                const QJsonObject point = frame.value(QStringLiteral("points")).toArray().first().toObject();
                read.action = point.value(QStringLiteral("action")).toString();
                read.x = point.value(QStringLiteral("normalizedX")).toDouble();
                read.y = point.value(QStringLiteral("normalizedY")).toDouble();
            } else if (read.kind == QLatin1String("button_event")) {
                read.action = frame.value(QStringLiteral("state")).toString();
                read.usage = frame.value(QStringLiteral("usageCode")).toInt();
            }
            result << read;
        }
        return result;
    }

    // The touches a bridge read, as "down 0.2 0.3".
    QStringList touches(const QString& id) const
    {
        QStringList lines;
        for (const ReadFrame& frame : frames(id))
            if (frame.kind == QLatin1String("touch_batch"))
                lines << QStringLiteral("%1 %2 %3").arg(frame.action).arg(frame.x).arg(frame.y);
        return lines;
    }

    QTemporaryDir root;
    QStringList ids;
    QHash<QString, QString> udids;
    DeviceModel model;
    std::unique_ptr<UsbControlController> control;
};

} // namespace tavrin::test
