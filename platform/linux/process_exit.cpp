#include "platform/process_exit.h"

#include <unistd.h>

namespace platform {

int terminateCurrentProcess(int exitCode)
{
    // _exit ends every thread of the process without running atexit handlers or static
    // destructors; it cannot fail.
    ::_exit(exitCode);
}

} // namespace platform
