#pragma once
// Runs a real peer program (plistutil, python3, ...) from a test and collects what it printed.
// A run has a time limit: a program still running then is ended through the child-ending helper
// and the result says so, instead of the test running into ctest's time-out.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::test {

struct ChildResult {
    int exitCode = -1; // -1 when it could not be started, was ended by a signal or ran out of time
    std::string output; // standard output and standard error, in the order they were written
    bool timedOut = false; // then the output ends with a line saying so
};

inline constexpr std::chrono::seconds ChildProgramLimit{120};

// The first executable of that name on PATH (or the name itself when it holds a "/").
std::optional<std::filesystem::path> findProgram(std::string_view name);

// Starts argv[0] (a path) with argv, the process environment and standard input from /dev/null,
// and waits for it to end, at most `limit`.
ChildResult runChildProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit = ChildProgramLimit);

} // namespace tavrin::test
