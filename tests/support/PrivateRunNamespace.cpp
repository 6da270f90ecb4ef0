#include "support/PrivateRunNamespace.h"

#include "platform/environment.h"

#include <filesystem>

namespace tavrin::test {
namespace {

constexpr char kInsideVariable[] = "TAVRIN_TEST_INSIDE_PRIVATE_RUN";
constexpr int kNoNamespace = 90;

} // namespace

bool insidePrivateRun()
{
    return platform::env::get(kInsideVariable) == "1";
}

PrivateRun runSelfWithPrivateRun(const std::string& filter)
{
    const auto unshare = findProgram("unshare");
    if (!unshare)
        return {};
    const std::string script = "mount -t tmpfs tmpfs /run || exit " + std::to_string(kNoNamespace) + "\n" +
                               kInsideVariable + "=1 exec \"$1\" --gtest_filter=\"$2\"\n";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ChildResult result = runChildProgram(
        {unshare->string(), "--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh", self, filter});
    if (result.exitCode == kNoNamespace || result.output.find("unshare failed") != std::string::npos)
        return {};
    const bool passed = result.exitCode == 0 && result.output.find("[  PASSED  ] 1 test") != std::string::npos
                        && result.output.find("SKIPPED") == std::string::npos;
    return {true, passed, std::move(result.output)};
}

} // namespace tavrin::test
