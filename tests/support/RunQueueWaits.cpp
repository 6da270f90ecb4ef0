#include "support/RunQueueWaits.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace tavrin::test {
namespace {

// Each thread's /proc/self/task/<tid>/schedstat: time on a CPU, time waiting for one, slices.
std::map<int, long long> readWaits()
{
    std::map<int, long long> waits;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        long long running = 0;
        long long waiting = 0;
        if (!(stat >> running >> waiting))
            continue;
        try {
            waits[std::stoi(task.path().filename().string())] = waiting;
        } catch (const std::exception&) {
        }
    }
    return waits;
}

} // namespace

RunQueueWaits::RunQueueWaits() : waits_(readWaits()) {}

std::chrono::nanoseconds RunQueueWaits::longestSince() const
{
    long long longest = 0;
    for (const auto& [thread, waited] : readWaits()) {
        if (const auto before = waits_.find(thread); before != waits_.end())
            longest = std::max(longest, waited - before->second);
    }
    return std::chrono::nanoseconds(longest);
}

} // namespace tavrin::test
