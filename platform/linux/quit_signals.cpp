// The self-pipe: the handler only writes the signal number, which is async-signal-safe; whoever
// watches the read end does the real work.
#include "platform/quit_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace platform::quit_signals {
namespace {

int pipeEnds[2] = {-1, -1};
std::once_flag installed;
std::error_code installError;

extern "C" void onQuitSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1); // a full pipe already says "quit"
    errno = saved;
}

void installOnce()
{
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        installError = std::error_code(errno, std::generic_category());
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        if (::sigaction(number, &action, nullptr) != 0) {
            installError = std::error_code(errno, std::generic_category());
            return;
        }
    }
}

} // namespace

int install(std::error_code& error)
{
    std::call_once(installed, installOnce);
    error = installError;
    return error ? -1 : pipeEnds[0];
}

int drain()
{
    if (pipeEnds[0] < 0)
        return 0;
    int last = 0;
    unsigned char bytes[64];
    for (;;) {
        const ssize_t got = ::read(pipeEnds[0], bytes, sizeof bytes);
        if (got > 0) {
            last = bytes[got - 1];
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return last;
    }
}

} // namespace platform::quit_signals
