#include "support/ChildProgram.h"

#include "platform/environment.h"

#include <cerrno>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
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

ChildResult runChildProgram(const std::vector<std::string>& argv)
{
    ChildResult result;
    if (argv.empty())
        return result;

    std::vector<std::string> environmentText;
    for (const auto& [name, value] : platform::env::snapshot())
        environmentText.push_back(name + "=" + value);
    std::vector<char*> environment;
    for (std::string& entry : environmentText)
        environment.push_back(entry.data());
    environment.push_back(nullptr);
    std::vector<std::string> argumentText = argv;
    std::vector<char*> arguments;
    for (std::string& argument : argumentText)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    pid_t child = -1;
    int spawnError = ::posix_spawn(&child, argumentText[0].c_str(), &actions, nullptr, arguments.data(),
                                   environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawnError != 0) {
        ::close(output[0]);
        result.output = "could not start " + argv[0];
        return result;
    }

    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(output[0], buffer, sizeof buffer);
        if (got > 0)
            result.output.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(output[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace tavrin::test
