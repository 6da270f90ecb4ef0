#pragma once
// Debian's usbmuxd, started by a test in a private mount namespace (a tmpfs over /run) where it
// owns the default socket path /var/run/usbmuxd without touching the machine's own daemon. The
// outer test runs its own program again inside with one test selected; that inner test starts
// the daemon and talks to it.
#include "platform/process.h"
#include "support/ChildProgram.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

// True in the program run inside the private namespace.
bool insidePrivateUsbmuxd();

struct PrivateUsbmuxdRun {
    bool skipped = false;
    std::string reason; // why it was skipped
    ChildResult result;
};

// Runs this test program again inside a private namespace with only `testFilter`.
PrivateUsbmuxdRun rerunInsidePrivateUsbmuxd(const std::string& testFilter);

// The daemon (inside the namespace), ended through the child-ending helper.
class PrivateUsbmuxd {
public:
    // In the foreground; by default without looking for devices (none are there).
    explicit PrivateUsbmuxd(std::vector<std::string> arguments = {"-f", "-n"});
    ~PrivateUsbmuxd();
    PrivateUsbmuxd(const PrivateUsbmuxd&) = delete;
    PrivateUsbmuxd& operator=(const PrivateUsbmuxd&) = delete;

    // Its socket appeared within 10 s.
    bool ready() const { return ready_; }

private:
    std::unique_ptr<platform::process::Process> daemon_;
    bool ready_ = false;
};

} // namespace tavrin::test
