#pragma once
// Runs a real peer program (plistutil, python3, ...) from a test and collects what it printed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::test {

struct ChildResult {
    int exitCode = -1; // -1 when it could not be started or was ended by a signal
    std::string output; // standard output and standard error, interleaved
};

// The first executable of that name on PATH (or the name itself when it holds a "/").
std::optional<std::filesystem::path> findProgram(std::string_view name);

// Starts argv[0] (a path) with argv, the process environment and standard input from /dev/null,
// and waits for it to end.
ChildResult runChildProgram(const std::vector<std::string>& argv);

} // namespace tavrin::test
