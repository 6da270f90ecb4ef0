#pragma once
// Daemons that keep their socket and pid file at fixed paths below /run (usbmuxd) run in a test
// inside a mount namespace of its own with a tmpfs over /run, so the machine's own daemon, if
// any, is not touched. The test program runs itself again in there, limited to one test.
#include "support/ChildProgram.h"

#include <string>

namespace tavrin::test {

// True in the program run again inside the namespace.
bool insidePrivateRun();
struct PrivateRun {
    bool available = false; // false: no such namespace can be made here (it needs root and unshare)
    bool passed = false;    // the one test ran inside and passed
    std::string output;
};

// Runs this program again inside a fresh namespace with only the test `filter`.
PrivateRun runSelfWithPrivateRun(const std::string& filter);

} // namespace tavrin::test
