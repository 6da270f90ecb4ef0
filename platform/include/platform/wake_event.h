#pragma once
// Signalled flags that one thread waits on, several at once, with a time limit (the shape of
// Windows events). A manual-reset event stays set until reset; an auto-reset event is cleared
// by the wait that it ends.
#include <atomic>
#include <chrono>
#include <initializer_list>

namespace platform {

class WakeEvent {
public:
    explicit WakeEvent(bool manualReset) : manualReset_(manualReset) {}
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void set();
    void reset();
    bool isSet() const { return signalled_.load(); }

private:
    friend int waitForAnyEvent(std::initializer_list<WakeEvent*> events, std::chrono::milliseconds limit);
    bool manualReset_;
    std::atomic<bool> signalled_{false};
};

// The index of the first set event (clearing it when it is auto-reset), or -1 when the limit
// passed first. Measured on the monotonic clock.
int waitForAnyEvent(std::initializer_list<WakeEvent*> events, std::chrono::milliseconds limit);

} // namespace platform
