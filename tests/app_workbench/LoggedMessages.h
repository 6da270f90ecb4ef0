#pragma once
// What a log controller wrote under one category, read back from its file: the messages after
// "<category>: ", oldest first.
#include "shell/LogController.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace tavrin::test {

inline QStringList loggedMessages(const LogController& log, const QString& category)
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

} // namespace tavrin::test
