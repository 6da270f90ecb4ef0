#pragma once
// The one background thread that retries registrations still waiting for a network interface:
// a pass every second while any waits, then it ends (and starts again when one appears).
#include "platform/clock.h"

#include <functional>
#include <mutex>
#include <thread>

namespace dnssd {

class RegistrationWorker {
public:
    // `pass` retries what waits and returns whether anything still waits.
    RegistrationWorker(platform::Clock& clock, std::function<bool()> pass);
    // Waits for the thread to end after its current wait (the process's own worker is never
    // destroyed; a test's is, with nothing waiting).
    ~RegistrationWorker();
    RegistrationWorker(const RegistrationWorker&) = delete;
    RegistrationWorker& operator=(const RegistrationWorker&) = delete;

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
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace dnssd
