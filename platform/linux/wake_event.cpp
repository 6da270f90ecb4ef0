#include "platform/wake_event.h"

#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

// Events are set a few hundred times a second at most, so one shared condition lets any set of
// them be waited on together without a registry of waiters.
std::mutex eventMutex;
std::condition_variable eventChanged;

} // namespace

void WakeEvent::set()
{
    {
        std::lock_guard lock(eventMutex);
        signalled_.store(true);
    }
    eventChanged.notify_all();
}

void WakeEvent::reset()
{
    std::lock_guard lock(eventMutex);
    signalled_.store(false);
}

int waitForAnyEvent(std::initializer_list<WakeEvent*> events, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(eventMutex);
    for (;;) {
        int index = 0;
        for (WakeEvent* event : events) {
            if (event->signalled_.load()) {
                if (!event->manualReset_)
                    event->signalled_.store(false);
                return index;
            }
            ++index;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        eventChanged.wait_until(lock, deadline);
    }
}

} // namespace platform
