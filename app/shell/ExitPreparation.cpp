#include "shell/ExitPreparation.h"

#include "shell/LocalConfigStore.h"
#include "shell/LogController.h"

AppShutdownController::ExitPreparation persistBeforeExit(LocalConfigStore* config, LogController* logs,
                                                         const QString& logCategory)
{
    return [config, logs, logCategory](const QString& forcedRecord) {
        config->flush();
        // A record the core refused is in the file already.
        if (logs->lastRecordTakenByCore())
            logs->recordToFile(logCategory, forcedRecord);
    };
}
