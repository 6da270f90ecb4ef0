#pragma once
// One scripted sender, played on its own thread against the host's callback object until its
// steps end or the server stops.
#include "PeerListener.h"
#include "SenderScript.h"

#include "AirServerInterface.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace airplay_standin {

// Set once by the server's stop; every pause of a sender ends early when it is set.
class StopSignal {
public:
    void raise();
    // False when the stop came first.
    bool sleepFor(std::chrono::steady_clock::duration duration);
    bool sleepUntil(std::chrono::steady_clock::time_point deadline);
    bool raised() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// Plays the script; a step that cannot be played (a missing file, a bad number) is reported
// through the callback's log slot and skipped.
void playSender(const SenderScript& script, IAirServerCallback& callback, StopSignal& stop, PeerListeners& listeners);

} // namespace airplay_standin
