#pragma once
// A session bus of the test's own (dbus-daemon with a configuration written here): it starts only
// the services found in `serviceFolders`, so a test decides which desktop services exist instead
// of getting whatever the machine has installed. DBUS_SESSION_BUS_ADDRESS names it for the rest of
// the process and for every program the test runs; it must be set before Qt first connects.
#include "platform/process.h"

#include "support/TempDir.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const std::vector<std::string>& serviceFolders = {});
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool running() const { return !address_.empty(); }
    const std::string& failure() const { return failure_; }
    const std::string& address() const { return address_; }

private:
    TempDir folder_;
    std::unique_ptr<platform::process::Process> daemon_;
    std::string address_;
    std::string failure_;
};

} // namespace tavrin::test
