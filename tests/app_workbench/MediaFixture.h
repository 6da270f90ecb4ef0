#pragma once
// The recording and sound settings with the collaborators the start-up gives them: a
// configuration store in the suite's own configuration folder and a log controller writing to a
// file of its own, whose lines of one category a test reads back.
#include "shell/LocalConfigStore.h"
#include "LoggedMessages.h"
#include "shell/LogController.h"
#include "support/TempDir.h"

#include <QStringList>

namespace tavrin::test {

struct LoggedSettings {
    TempDir folder;
    LocalConfigStore store;
    LogController log{QString::fromStdString((folder / "gui.log").string())};

    // The messages written to the log under `category`, oldest first.
    QStringList logged(const QString& category) const
    {
        return loggedMessages(log, category);
    }
};

} // namespace tavrin::test
