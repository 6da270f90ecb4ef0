#pragma once
// The window management controller with the collaborators the start-up gives it: a
// configuration store in the suite's own configuration folder, the settings, a device model fed
// with device records, and a log controller writing to a file of its own.
#include "DeviceFixtures.h"

#include "devices/DeviceModel.h"
#include "shell/AppSettings.h"
#include "shell/LocalConfigStore.h"
#include "shell/LogController.h"
#include "support/TempDir.h"
#include "workbench/WindowManagementController.h"

#include <QFile>
#include <QStringList>

namespace tavrin::test {

struct Workbench {
    TempDir folder;
    LocalConfigStore store;
    AppSettings settings{&store};
    DeviceModel devices;
    LogController log{QString::fromStdString((folder / "gui.log").string())};
    WindowManagementController windows{&settings, &devices, &store, &log};

    // The messages this controller wrote to the log, oldest first.
    QStringList windowLog() const
    {
        QFile file(log.filePath());
        QStringList messages;
        if (!file.open(QIODevice::ReadOnly))
            return messages;
        const QString marker = QStringLiteral("窗口管理: ");
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const qsizetype at = line.indexOf(marker);
            if (at >= 0)
                messages.append(line.mid(at + marker.size()));
        }
        return messages;
    }
};

// Three USB phones with the given states, ids 001, 002, 003.
inline QVariantList phones(const QStringList& states)
{
    QVariantList list;
    for (qsizetype i = 0; i < states.size(); ++i) {
        const QString id = QStringLiteral("%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        list.append(usbPhone(id, QStringLiteral("0000810%1-000A1D2E3F4G5H6").arg(i + 1),
                             QStringLiteral("iPhone %1").arg(i + 1), states[i]));
    }
    return list;
}

} // namespace tavrin::test
