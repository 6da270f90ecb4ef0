#include "support/Watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace tavrin::test {

Watchdog::Watchdog(std::chrono::milliseconds limit, std::string what)
{
    watch_ = std::thread([this, limit, what = std::move(what)] {
        std::unique_lock lock(mutex_);
        if (finished_.wait_for(lock, limit, [this] { return done_; }))
            return;
        std::fprintf(stderr, "%s did not finish within %lld ms; aborting the test program\n", what.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::abort();
    });
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    finished_.notify_one();
    watch_.join();
}

} // namespace tavrin::test
