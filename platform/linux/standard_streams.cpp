#include "platform/standard_streams.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace platform::stdio {
namespace {

void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "write to a standard stream");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

long readInput(void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, size);
        if (count >= 0)
            return static_cast<long>(count);
        if (errno != EINTR)
            return -errno;
    }
}

void writeOutput(std::string_view bytes)
{
    writeAll(STDOUT_FILENO, bytes);
}

void writeError(std::string_view bytes)
{
    writeAll(STDERR_FILENO, bytes);
}

void ignoreBrokenPipe()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

void nameCurrentThread(std::string_view name)
{
    // Linux keeps 15 bytes and the terminator.
    const std::string shortName(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), shortName.c_str());
}

} // namespace platform::stdio
