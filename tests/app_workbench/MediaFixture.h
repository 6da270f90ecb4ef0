#pragma once
// The recording and sound settings with the collaborators the start-up gives them: a
// configuration store in the suite's own configuration folder and a log controller writing to a
// file of its own, whose lines of one category a test reads back.
#include "shell/LocalConfigStore.h"
#include "shell/LogController.h"
#include "support/TempDir.h"

#include <QFile>
#include <QStringList>

namespace tavrin::test {

struct LoggedSettings {
    TempDir folder;
    LocalConfigStore store;
    LogController log{QString::fromStdString((folder / "gui.log").string())};

    // The messages written to the log under `category`, oldest first.
    QStringList logged(const QString& category) const
    {
        QFile file(log.filePath());
        QStringList messages;
        if (!file.open(QIODevice::ReadOnly))
            return messages;
        const QString marker = category + QStringLiteral(": ");
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const qsizetype at = line.indexOf(marker);
            if (at >= 0)
                messages.append(line.mid(at + marker.size()));
        }
        return messages;
    }
};

} // namespace tavrin::test
