#pragma once
// A snapshot of the processes of the machine, as far as the caller may see them: each with its
// parent and the file name of its executable (the full name, not a shortened task name).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
    std::uint32_t processId = 0;
    std::uint32_t parentProcessId = 0;
    // The executable's file name without its folder; empty when the caller may not read it.
    std::string executableName;
};

// Nothing when the process list itself cannot be read.
std::optional<std::vector<ProcessEntry>> processSnapshot();

} // namespace platform
