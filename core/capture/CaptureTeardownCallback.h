#pragma once
// One step of a capture run's teardown, armed as the run goes and called at most once.
#include <functional>
#include <utility>

namespace capture {

using CaptureTeardownCallback = std::function<void()>;

// Moves the callback out of its slot, calls it, swallows whatever it throws and destroys it,
// so a second call (from another teardown path) finds the slot empty.
inline void invokeOnce(CaptureTeardownCallback& slot) noexcept
{
    CaptureTeardownCallback callback = std::move(slot);
    slot = nullptr;
    if (!callback)
        return;
    try {
        callback();
    } catch (...) {
    }
}

} // namespace capture
