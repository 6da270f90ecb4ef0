#include "support/ChildProgram.h"

#include "support/ProcessReaper.h"

#include "platform/environment.h"
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <poll.h>
#include <unistd.h>

namespace tavrin::test {

std::optional<std::filesystem::path> findProgram(std::string_view name)
{
    auto isExecutable = [](const std::filesystem::path& candidate) {
        return ::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate);
    };
    if (name.find('/') != std::string_view::npos) {
        std::filesystem::path candidate(name);
        return isExecutable(candidate) ? std::optional(candidate) : std::nullopt;
    }
    std::string searchPath = platform::env::get("PATH").value_or("/usr/bin:/bin");
    std::string_view rest = searchPath;
    while (true) {
        std::size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        if (isExecutable(candidate))
            return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

ChildResult runChildProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit)
{
    ChildResult result;
    if (argv.empty())
        return result;
    platform::process::LaunchOptions options;
    options.program = argv[0];
    options.arguments.assign(argv.begin() + 1, argv.end());
    options.output = platform::process::Stream::Pipe;
    options.error = platform::process::Stream::SameAsOutput;
    std::unique_ptr<platform::process::Process> child;
    try {
        child = platform::process::spawn(options);
    } catch (const std::system_error& error) {
        result.output = "could not start " + argv[0] + ": " + error.what();
        return result;
    }

    // The output until it ends, or until the limit passes.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd output{child->outputHandle(), POLLIN, 0};
        const int ready = ::poll(&output, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const long got = child->read(buffer, sizeof buffer);
        if (got <= 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    if (!result.timedOut) {
        // The output ended: the program is ending too, unless it closed it and went on.
        const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                                   std::chrono::milliseconds(0));
        const auto ended = child->wait(left);
        if (ended.outcome == platform::process::WaitResult::Outcome::Exited) {
            result.exitCode = ended.code;
            return result;
        }
        if (ended.outcome != platform::process::WaitResult::Outcome::TimedOut)
            return result;
        result.timedOut = true;
    }
    const Ending ending = endChild(child.get());
    result.output += "\n" + argv[0] + " did not end within " + std::to_string(limit.count()) + " ms; " +
                     describe(ending) + "\n";
    return result;
}

} // namespace tavrin::test
