// The start-up with the probe module in place of the workbench's: what the probe's main.qml
// reports is what the real module would find. TAVRIN_PROBE_CHILD_PID_FILE asks it to start a
// long-running child the way an outside tool would be started, inheriting every descriptor that
// is not close-on-exec, and to write the child's pid there.
#include "startup/Startup.h"

#include <QCoreApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <spawn.h>

Q_IMPORT_QML_PLUGIN(Tavrin_iPhonePlugin)

extern char** environ;

namespace {

void startInheritingChild()
{
    const char* pidFile = std::getenv("TAVRIN_PROBE_CHILD_PID_FILE");
    if (pidFile == nullptr)
        return;
    char program[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {program, seconds, nullptr};
    // Its standard streams go nowhere, so the start-up's own output ends with the start-up.
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    for (const int stream : {0, 1, 2})
        posix_spawn_file_actions_addopen(&streams, stream, "/dev/null", O_RDWR, 0);
    pid_t child = -1;
    const int failed = ::posix_spawnp(&child, program, &streams, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&streams);
    if (failed != 0)
        return;
    if (std::FILE* out = std::fopen(pidFile, "w")) {
        std::fprintf(out, "%d\n", static_cast<int>(child));
        std::fclose(out);
    }
}

} // namespace

// Runs when the application object exists, that is after the single-instance lock was taken.
Q_COREAPP_STARTUP_FUNCTION(startInheritingChild)

int main(int argc, char** argv)
{
    return qMain(argc, argv);
}
