#pragma once
// The workbench tools over the recording control: four USB phones 001..004 in a device model,
// the control double stamping every call with the manual timers' clock, and a log controller
// writing to a file of its own.
#include "DeviceFixtures.h"
#include "ManualActionTimers.h"
#include "RecordingControl.h"

#include "devices/DeviceModel.h"
#include "LoggedMessages.h"
#include "shell/LogController.h"
#include "support/TempDir.h"

#include <QStringList>

namespace tavrin::test {

inline QString phoneUdid(int n) { return QStringLiteral("00008101-000A1D2E3F4G5H6%1").arg(n); }

inline QVariantList fourPhones(const QString& state = QStringLiteral("可控制"))
{
    QVariantList list;
    for (int n = 1; n <= 4; ++n)
        list.append(usbPhone(QStringLiteral("00%1").arg(n), phoneUdid(n), QStringLiteral("iPhone %1").arg(n), state));
    return list;
}

struct ControlDoubles {
    explicit ControlDoubles(const QStringList& readyIds = {"001", "002", "003", "004"})
    {
        model.setDevices(fourPhones());
        for (const QString& id : readyIds)
            control.setReadyQuietly(id, true);
    }

    // The messages written to the log under the category, oldest first.
    QStringList logged(const QString& category) const
    {
        return loggedMessages(log, category);
    }

    // Touches as "001 down 0.5 0.5", in the order they were given.
    QStringList touches() const
    {
        QStringList lines;
        for (const ControlCall& call : control.calls)
            if (call.kind == QLatin1String("touch"))
                lines << QStringLiteral("%1 %2 %3 %4").arg(call.id, call.action).arg(call.x).arg(call.y);
        return lines;
    }

    TempDir folder;
    ManualActionTimers timers;
    DeviceModel model;
    RecordingControl control{&model, [this] { return timers.now(); }};
    LogController log{QString::fromStdString((folder / "gui.log").string())};
};

} // namespace tavrin::test
