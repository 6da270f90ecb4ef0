#pragma once
// Runs the switch tool as its callers do, in the simulated USB world of this test process, and
// collects its exit code and its two output streams.
#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::test {

struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct ToolRun {
    std::vector<std::string> arguments;
    // A fault-injection library preloaded before umockdev's.
    std::filesystem::path faultLibrary;
    // Runs as the unprivileged user "nobody", outside the simulated USB world.
    bool unprivileged = false;
    // With /usr/bin/pkexec replaced by this script (in a private mount namespace).
    std::filesystem::path consentPrompt;
};

ToolResult runTool(const ToolRun& run);

} // namespace tavrin::test
