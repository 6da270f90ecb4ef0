#pragma once
// Runs an independent peer program (ffprobe, plistutil, ...) from a test: an argument vector,
// never a shell, with its standard output captured.
#include <string>
#include <vector>

namespace tavrin::test {

struct ProgramResult {
    int exitCode = -1;
    std::string standardOutput;
};

// Looks the program up on PATH; standard error goes to the test's own.
ProgramResult runProgram(const std::vector<std::string>& arguments);

} // namespace tavrin::test
