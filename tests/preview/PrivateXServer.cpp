#include "PrivateXServer.h"

#include "support/ChildProgram.h"
#include "support/ProcessReaper.h"

#include "platform/environment.h"

#include <X11/Xlib.h>

#include <chrono>
#include <poll.h>
#include <system_error>

namespace tavrin::test {
namespace {

constexpr auto StartLimit = std::chrono::seconds(10);

} // namespace

PrivateXServer::PrivateXServer(const std::string& screen)
{
    const auto program = findProgram("Xvfb");
    if (!program) {
        failure_ = "Xvfb is not installed";
        return;
    }
    platform::process::LaunchOptions options;
    options.program = *program;
    // The server writes the display number it chose to its standard output.
    options.arguments = {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                         "+extension", "Composite"};
    options.output = platform::process::Stream::Pipe;
    options.error = platform::process::Stream::Null;
    try {
        server_ = platform::process::spawn(options);
    } catch (const std::system_error& error) {
        failure_ = std::string("Xvfb could not be started: ") + error.what();
        return;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + StartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{server_->outputHandle(), POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0)
            continue;
        char c = 0;
        if (server_->read(&c, 1) <= 0 || c == '\n')
            break;
        number.push_back(c);
    }
    if (number.empty()) {
        failure_ = "Xvfb announced no display within 10 s";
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
    endChild(server_.get());
}

} // namespace tavrin::test
