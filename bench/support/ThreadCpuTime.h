#pragma once
// The calling thread's own CPU time: what a benchmark charges to the thread it measures (the GUI
// thread, a worker), apart from the other threads and processes sharing the machine.
#include <ctime>

namespace tavrin::bench {

inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

} // namespace tavrin::bench
