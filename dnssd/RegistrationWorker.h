#pragma once
// The one background thread that retries registrations still waiting for a network interface:
// a pass every second while any waits, then it ends (and starts again when one appears).
#include "platform/clock.h"

#include <functional>
#include <mutex>

namespace dnssd {

class RegistrationWorker {
public:
    // `pass` retries what waits and returns whether anything still waits.
    RegistrationWorker(platform::Clock& clock, std::function<bool()> pass);

    // Runs one pass on the caller's thread and, when something still waits, makes sure the
    // thread runs.
    void kick();

private:
    void run();

    platform::Clock& clock_;
    std::function<bool()> pass_;
    std::mutex lock_;
    bool running_ = false;
    bool again_ = false;
};

} // namespace dnssd
