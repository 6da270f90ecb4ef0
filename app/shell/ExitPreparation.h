#pragma once
// What the forced quit puts on disk before the process ends without destructors: configuration
// changes still waiting for their delayed save, and the forced record itself, written straight to
// the log file because the core's logger buffers its lines and is not flushed by a termination.
#include "shell/AppShutdownController.h"

class LocalConfigStore;
class LogController;

AppShutdownController::ExitPreparation persistBeforeExit(LocalConfigStore* config, LogController* logs,
                                                         const QString& logCategory);
