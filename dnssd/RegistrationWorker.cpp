#include "RegistrationWorker.h"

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
    // A thread that ended on its own has already let go of the lock: joining it is immediate.
    if (thread_.joinable())
        thread_.join();
    thread_ = std::thread([this] { run(); });
}

RegistrationWorker::~RegistrationWorker()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    if (thread_.joinable())
        thread_.join();
}

void RegistrationWorker::run()
{
    for (;;) {
        clock_.sleepFor(std::chrono::seconds(1));
        {
            std::lock_guard guard(lock_);
            if (stopping_) {
                running_ = false;
                return;
            }
        }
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
