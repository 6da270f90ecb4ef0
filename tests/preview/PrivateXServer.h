#pragma once
// A private X server (Xvfb) for one test program: started on a display number the server picks
// itself, ended through the test bed's child-ending helper when the object goes. Tests draw into
// windows of their own on it and read the screen back.
#include "platform/process.h"

#include <cstdint>
#include <memory>
#include <string>

struct _XDisplay; // Xlib's Display, named without Xlib's macros in the tests

namespace tavrin::test {

class PrivateXServer {
public:
    // `screen`: width x height x depth of the one screen.
    explicit PrivateXServer(const std::string& screen = "1600x1400x24");
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool running() const { return display_ != nullptr; }
    const std::string& failure() const { return failure_; }
    const std::string& name() const { return name_; } // ":N"
    _XDisplay* display() const { return display_; }

private:
    std::unique_ptr<platform::process::Process> server_;
    std::string name_;
    std::string failure_;
    _XDisplay* display_ = nullptr;
};

} // namespace tavrin::test
