#pragma once
// Times a frame on the bridge's standard input from its last byte, the moment the GUI's write
// completes it: a writer thread feeds all but that byte, waits until the reader thread has taken
// them and blocks for more, then feeds the last byte and stamps it. The event loop reads the
// stamp when the frame arrives where it is measured and calls handled(), which lets the writer
// go on in lockstep, one frame in flight at a time.
#include "sim/control_peer/ScriptedBridgeInput.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace tavrin::bench {

class LastByteClock {
public:
    using Clock = std::chrono::steady_clock;

    void feed(sim::ScriptedBridgeInput& input, std::string_view frame)
    {
        input.feed(frame.substr(0, frame.size() - 1));
        input.waitForBlockedReader(std::chrono::seconds(1));
        lastByteAt_.store(Clock::now().time_since_epoch().count());
        input.feed(frame.substr(frame.size() - 1));
    }

    // Frames 1..count from `frameFor`, each once the one before was handled (5 s at the most),
    // then the end of input.
    void feedInLockstep(sim::ScriptedBridgeInput& input, int count, const std::function<std::string(int)>& frameFor)
    {
        for (int seq = 1; seq <= count; ++seq) {
            feed(input, frameFor(seq));
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::seconds(5), [&] { return handled_ >= seq; });
        }
        input.finish();
    }

    Clock::time_point lastByteAt() const { return Clock::time_point(Clock::duration(lastByteAt_.load())); }
    double microsecondsSince(Clock::time_point at) const
    {
        return std::chrono::duration<double, std::micro>(at - lastByteAt()).count();
    }

    void handled()
    {
        std::lock_guard lock(mutex_);
        ++handled_;
        changed_.notify_all();
    }

private:
    std::atomic<Clock::rep> lastByteAt_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    int handled_ = 0;
};

} // namespace tavrin::bench
