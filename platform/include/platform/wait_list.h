#pragma once
// One wait on several objects at once, each a named event (set) or another process (ended),
// with a time limit: the shape of a wait on several Windows handles.
#include "platform/named_event.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace platform {

// Another process, opened by its id to learn when it ends. It need not be our child.
class ProcessWatch {
public:
    ProcessWatch() = default;
    ~ProcessWatch();
    ProcessWatch(ProcessWatch&& other) noexcept;
    ProcessWatch& operator=(ProcessWatch&& other) noexcept;
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    // 0, or the Win32 error: 87 when no such process exists (or the id is 0).
    static int open(std::uint32_t processId, ProcessWatch& watch);
    bool isOpen() const { return handle_ >= 0; }
    void close();

private:
    friend class WaitList;
    int handle_ = -1;
};

struct WaitOutcome {
    enum class Kind { Signalled, TimedOut, Failed };
    Kind kind = Kind::Failed;
    std::size_t index = 0; // Signalled: which object, in the order they were added
    int error = 0;         // Failed: the Win32 error
};

// The objects must outlive the list; none is owned.
class WaitList {
public:
    void add(const event::NamedEvent& event);
    void add(const ProcessWatch& process);
    bool empty() const { return handles_.empty(); }
    std::size_t size() const { return handles_.size(); }
    // The first object that is signalled (the lowest index when several are), or TimedOut when
    // the limit passed first. Measured on the monotonic clock.
    WaitOutcome wait(std::chrono::milliseconds limit) const;

private:
    std::vector<int> handles_;
};

} // namespace platform
