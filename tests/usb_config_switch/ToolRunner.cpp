#include "ToolRunner.h"

#include "support/TempDir.h"

#include "platform/environment.h"
#include "platform/process.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace tavrin::test {
namespace {

std::string drain(platform::process::Process& process, bool error)
{
    std::string text;
    char buffer[512];
    for (long got; (got = error ? process.readError(buffer, sizeof buffer) : process.read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

platform::env::Block environmentFor(const ToolRun& run)
{
    platform::env::Block environment;
    for (auto& [name, value] : platform::env::snapshot()) {
        if (run.unprivileged && (name == "LD_PRELOAD" || name == "UMOCKDEV_DIR"))
            continue;
        if (name == "LD_PRELOAD" && !run.faultLibrary.empty())
            value = run.faultLibrary.string() + ":" + value;
        environment.emplace_back(name, value);
    }
    return environment;
}

} // namespace

ToolResult runTool(const ToolRun& run)
{
    platform::process::LaunchOptions options;
    std::vector<std::string> arguments;
    std::unique_ptr<TempDir> overlay;
    if (run.unprivileged) {
        arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", USB_SWITCH_TOOL};
        options.program = "/usr/bin/setpriv";
        if (!run.consentPrompt.empty()) {
            overlay = std::make_unique<TempDir>();
            std::filesystem::create_directories(*overlay / "upper");
            std::filesystem::create_directories(*overlay / "work");
            std::filesystem::copy_file(run.consentPrompt, *overlay / "upper/pkexec");
            const std::string mount = "mount -t overlay overlay -o lowerdir=/usr/bin,upperdir="
                + (*overlay / "upper").string() + ",workdir=" + (*overlay / "work").string()
                + " /usr/bin && exec /usr/bin/setpriv \"$@\"";
            arguments.insert(arguments.begin(), {"--mount", "--propagation", "private", "/bin/sh", "-c", mount, "sh"});
            options.program = "/usr/bin/unshare";
        }
    } else {
        options.program = USB_SWITCH_TOOL;
    }
    arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
    options.arguments = arguments;
    options.environment = environmentFor(run);
    options.output = platform::process::Stream::Pipe;
    options.error = platform::process::Stream::Pipe;
    auto child = platform::process::spawn(options);
    ToolResult result;
    std::thread errors([&] { result.err = drain(*child, true); });
    result.out = drain(*child, false);
    errors.join();
    const auto ended = child->wait(std::chrono::seconds(60));
    if (ended.outcome != platform::process::WaitResult::Outcome::Exited)
        throw std::runtime_error("the switch tool did not exit normally");
    result.exitCode = ended.code;
    return result;
}

} // namespace tavrin::test
