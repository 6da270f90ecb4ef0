#pragma once
// The key mapping controller with the collaborators the start-up gives it: a configuration store
// in the suite's own configuration folder, a device model with phones 001 and 002 (001 active),
// the recording control double and a log controller writing to a file of its own.
#include "DeviceFixtures.h"
#include "KeyboardRecordingControl.h"

#include "shell/LocalConfigStore.h"
#include "shell/LogController.h"
#include "support/TempDir.h"
#include "workbench/KeyMappingController.h"

#include <QFile>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace tavrin::test {

inline QVariantMap mappingRequest(const QString& key, const QString& action, int duration = 120,
                                  const QString& name = QStringLiteral("点击"))
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("key"), key}, {QStringLiteral("action"), action},
            {QStringLiteral("duration"), duration}, {QStringLiteral("x"), 25}, {QStringLiteral("y"), 40},
            {QStringLiteral("x2"), 75}, {QStringLiteral("y2"), 60}};
}

struct KeyMappingBench {
    KeyMappingBench()
    {
        devices.setDevices(listOf({usbPhone(QStringLiteral("001"), QStringLiteral("00008101-000A1D2E3F4G5H61")),
                                   usbPhone(QStringLiteral("002"), QStringLiteral("00008102-000A1D2E3F4G5H62"))}));
        control.readyIds = {QStringLiteral("001"), QStringLiteral("002")};
    }

    // The messages the controller wrote to the log, oldest first, each with its category.
    QStringList mappingLog() const
    {
        QFile file(log.filePath());
        QStringList messages;
        if (!file.open(QIODevice::ReadOnly))
            return messages;
        const QString marker = QStringLiteral("键位映射 ");
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const qsizetype at = line.indexOf(marker);
            if (at >= 0)
                messages.append(line.mid(at));
        }
        return messages;
    }

    TempDir folder;
    LocalConfigStore store;
    DeviceModel devices;
    KeyboardRecordingControl control{&devices};
    LogController log{QString::fromStdString((folder / "gui.log").string())};
    KeyMappingController mappings{&devices, &control, &store, &log};
};

} // namespace tavrin::test
