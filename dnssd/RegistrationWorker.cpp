#include "RegistrationWorker.h"

#include <thread>

namespace dnssd {

RegistrationWorker::RegistrationWorker(platform::Clock& clock, std::function<bool()> pass)
    : clock_(clock), pass_(std::move(pass))
{
}

void RegistrationWorker::kick()
{
    if (!pass_())
        return;
    std::lock_guard guard(lock_);
    if (running_) {
        // The thread may be deciding to end on a pass that ran before this registration waited.
        again_ = true;
        return;
    }
    running_ = true;
    // Detached: it ends by itself once nothing waits, and the library stays loaded meanwhile.
    std::thread([this] { run(); }).detach();
}

void RegistrationWorker::run()
{
    for (;;) {
        clock_.sleepFor(std::chrono::seconds(1));
        const bool waiting = pass_();
        std::lock_guard guard(lock_);
        if (!waiting && !again_) {
            running_ = false;
            return;
        }
        again_ = false;
    }
}

} // namespace dnssd
