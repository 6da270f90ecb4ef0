#include "PrivateXServer.h"

#include "platform/environment.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tavrin::test {
namespace {

constexpr int startTimeoutMs = 10000;

} // namespace

PrivateXServer::PrivateXServer(const std::string& screen)
{
    int fds[2];
    if (pipe(fds) != 0) {
        failure_ = "pipe failed";
        return;
    }
    const std::string writeEnd = std::to_string(fds[1]);
    std::vector<std::string> arguments{"Xvfb", "-displayfd", writeEnd, "-screen", "0", screen,
                                       "-nolisten", "tcp", "-noreset", "+extension", "Composite"};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // A child of our own rather than posix_spawn, so the server dies with a test that aborts.
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 2);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        failure_ = "Xvfb could not be started";
        return;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{fds[0], POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0)
            continue;
        char c = 0;
        const ssize_t got = read(fds[0], &c, 1);
        if (got <= 0 || c == '\n')
            break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        failure_ = "Xvfb announced no display";
        return;
    }
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) {
        failure_ = "could not connect to " + name_;
        return;
    }
    platform::env::set("DISPLAY", name_);
}

PrivateXServer::~PrivateXServer()
{
    if (display_ != nullptr)
        XCloseDisplay(display_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

} // namespace tavrin::test
