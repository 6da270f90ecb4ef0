#include "platform/process.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace platform::process {
namespace {

using namespace std::chrono_literals;

std::string readAll(Process& process)
{
    std::string text;
    char buffer[256];
    for (long got; (got = process.read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

LaunchOptions command(std::filesystem::path program, std::vector<std::string> arguments)
{
    LaunchOptions options;
    options.program = std::move(program);
    options.arguments = std::move(arguments);
    return options;
}

bool processGone(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(ProcessTest, ArgumentsEnvironmentAndWorkingFolderAreTheGivenOnes)
{
    tavrin::test::TempDir dir;
    LaunchOptions options =
        command("/bin/sh", {"-c", "printf '%s|%s|%s' \"$1\" \"$ONLY\" \"$(pwd)\"; exit 7", "sh", "a b;$(x)"});
    options.workingDirectory = dir.path();
    options.environment = env::Block{{"ONLY", "this"}};
    options.output = Stream::Pipe;
    auto child = spawn(options);
    EXPECT_EQ(readAll(*child), "a b;$(x)|this|" + std::filesystem::canonical(dir.path()).string());
    const auto result = child->wait(5s);
    EXPECT_EQ(result.outcome, WaitResult::Outcome::Exited);
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(child->wait(0ms).code, 7) << "the result stays";
}

TEST(ProcessTest, InputPipeAndItsEnd)
{
    LaunchOptions options = command("/bin/cat", {});
    options.input = Stream::Pipe;
    options.output = Stream::Pipe;
    auto child = spawn(options);
    EXPECT_EQ(child->write("ping", 4), 4);
    child->closeInput();
    EXPECT_EQ(readAll(*child), "ping");
    EXPECT_EQ(child->wait(5s).outcome, WaitResult::Outcome::Exited);
}

TEST(ProcessTest, ErrorsCanShareTheOutputInTheirOrder)
{
    auto options = command("/bin/sh", {"-c", "echo one; echo two >&2; echo three"});
    options.output = Stream::Pipe;
    options.error = Stream::SameAsOutput;
    auto child = spawn(options);
    EXPECT_EQ(readAll(*child), "one\ntwo\nthree\n");
    EXPECT_EQ(child->wait(5000ms).outcome, WaitResult::Outcome::Exited);
}

TEST(ProcessTest, StartFailuresAreErrors)
{
    try {
        spawn(command("/nonexistent/program", {}));
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    LaunchOptions options = command("/bin/true", {});
    options.workingDirectory = "/nonexistent/folder";
    EXPECT_THROW(spawn(options), std::system_error);
}

TEST(ProcessTest, DetachedStartFailuresAreErrorsToo)
{
    for (const bool missingFolder : {false, true}) {
        LaunchOptions options = command(missingFolder ? "/bin/true" : "/nonexistent/program", {});
        if (missingFolder)
            options.workingDirectory = "/nonexistent/folder";
        try {
            spawnDetached(options);
            ADD_FAILURE() << "no error";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), ENOENT);
        }
    }
}

TEST(ProcessTest, TimeOutKillAndSignal)
{
    auto child = spawn(command("/bin/sleep", {"30"}));
    EXPECT_EQ(child->wait(50ms).outcome, WaitResult::Outcome::TimedOut);
    EXPECT_TRUE(child->kill());
    const auto result = child->wait(5s);
    EXPECT_EQ(result.outcome, WaitResult::Outcome::Signaled);
    EXPECT_EQ(result.code, SIGKILL);
}

TEST(ProcessTest, ClosingTheObjectKillsTheChild)
{
    int pid = 0;
    {
        auto child = spawn(command("/bin/sleep", {"30"}));
        pid = child->pid();
    }
    EXPECT_TRUE(processGone(pid));
}

TEST(ProcessTest, ChildDiesWithItsOwnerNotWithTheThreadThatStartedIt)
{
    LaunchOptions options = command(ORPHAN_PROBE, {});
    options.output = Stream::Pipe;
    auto owner = spawn(options);
    const std::string printed = readAll(*owner);
    const auto result = owner->wait(5s);
    ASSERT_EQ(result.outcome, WaitResult::Outcome::Exited);
    EXPECT_EQ(result.code, 0) << "the child outlived the thread that started it";
    const int grandchild = std::stoi(printed);
    bool gone = false;
    for (int attempt = 0; attempt < 200 && !gone; ++attempt) {
        gone = processGone(grandchild);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "the child died with its owner";
}

TEST(ProcessTest, ElevatedRunStartsDirectlyForAnAdministrator)
{
    if (!isElevated())
        GTEST_SKIP() << "not an administrator";
    LaunchOptions options = command("/bin/sh", {"-c", "exit 126"});
    auto child = spawnElevated(options, {"/nonexistent/pkexec", false});
    const auto result = child->wait(5s);
    EXPECT_EQ(result.outcome, WaitResult::Outcome::Exited) << "126 is the program's own code here";
    EXPECT_EQ(result.code, 126);
}

TEST(ProcessTest, ElevationHelperOutcomes)
{
    struct Case {
        const char* script;
        WaitResult::Outcome outcome;
        int code;
    };
    const Case cases[] = {
        {"exit 126", WaitResult::Outcome::ElevationDismissed, 126},
        {"exit 127", WaitResult::Outcome::ElevationRefused, 127},
        {"exec \"$@\"", WaitResult::Outcome::Exited, 3},
    };
    tavrin::test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto helper = dir / "helper";
        std::ofstream(helper) << "#!/bin/sh\n" << c.script << "\n";
        std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
        auto child = spawnElevated(command("/bin/sh", {"-c", "exit 3"}), {helper, true});
        const auto result = child->wait(5s);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.code, c.code);
    }
}

} // namespace
} // namespace platform::process
