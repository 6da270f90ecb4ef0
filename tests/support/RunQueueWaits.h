#pragma once
// How long the threads of this process waited for a CPU while they could have run (the kernel's
// run-queue delay of each thread). A test that holds a real-time pace reads it around the stretch
// it measures: a thread kept from the CPU longer than the pace allows is the busy machine's
// doing, not the code's, and the test takes that from its margin.
#include <chrono>
#include <map>

namespace tavrin::test {

class RunQueueWaits {
public:
    // The waits so far of every thread of this process.
    RunQueueWaits();

    // The most that any thread that lived through both readings waited since the first one.
    std::chrono::nanoseconds longestSince() const;

private:
    std::map<int, long long> waits_; // thread id -> nanoseconds waited
};

} // namespace tavrin::test
