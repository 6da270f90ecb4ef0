#pragma once
// lwIP in this process: started once, on first use, with its own tcpip thread (its timers and the
// stack's own work). Every call into lwIP from another thread holds the stack's core lock, which
// lwIP's callbacks also run under, so a callback must never take it again: callbacks only hand
// their work to the event loop.
namespace bridge::netstack {

class LwipStack {
public:
    // Starts the tcpip thread the first time; later calls return at once.
    static void ensureStarted();
};

// Holds lwIP's core lock for its scope (the stack is started first).
class CoreLock {
public:
    CoreLock();
    ~CoreLock();
    CoreLock(const CoreLock&) = delete;
    CoreLock& operator=(const CoreLock&) = delete;
};

} // namespace bridge::netstack
