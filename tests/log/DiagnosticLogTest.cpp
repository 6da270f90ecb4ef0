#include "log/DiagnosticLog.h"

#include "LogFile.h"
#include "platform/environment.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using tavrin::test::parseLogFile;
using tavrin::test::TempDir;

class DiagnosticLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        diagnostics::writeShutdownFooter(); // ends whatever an earlier test left open
        platform::env::set("TMPDIR", temp.path().string());
        platform::env::set("TAVRIN_LOG_FILE", logFile.string());
    }
    void TearDown() override
    {
        diagnostics::writeShutdownFooter();
        platform::env::unset("TAVRIN_LOG_FILE");
    }

    TempDir temp;
    std::filesystem::path logFile = temp / "logs" / "nested" / "app.log";
};

TEST_F(DiagnosticLog, ExplicitSessionHasHeaderLinesAndMatchingFooter)
{
    diagnostics::startLog();
    diagnostics::startLog(); // already open: writes nothing more
    diagnostics::log("usb_io opened interface");
    diagnostics::log("scan failed code=-4");
    diagnostics::log("pipe message rejected");
    diagnostics::logWithLevel(0, "custom cat!", "plain text");
    diagnostics::logEvent(2, "app", "shutdown_begin", "reason=user");
    diagnostics::logEvent(3, "app", "settings_saved", "");
    diagnostics::writeShutdownFooter();

    const auto file = parseLogFile(logFile);
    EXPECT_TRUE(file.malformed.empty()) << file.malformed.front();
    ASSERT_EQ(file.headers.size(), 1u);
    const auto& header = file.headers[0];
    EXPECT_EQ(header.at("pid"), std::to_string(::getpid()));
    EXPECT_EQ(header.at("arch"), "x64");
    EXPECT_EQ(header.at("implicit"), "0");
    EXPECT_EQ(header.at("log_target"), "custom");
    EXPECT_FALSE(header.contains("dropped_before_start"));
    EXPECT_TRUE(std::regex_match(header.at("session"), std::regex("[0-9A-F]{8}-[0-9A-F]{16}")));
    EXPECT_EQ(header.at("session").substr(0, 8), fmt::format("{:08X}", ::getpid()));

    ASSERT_EQ(file.lines.size(), 6u);
    struct Expected {
        const char* level;
        const char* category;
        const char* message;
    };
    const Expected expected[] = {
        {"INFO", "usb", "usb_io opened interface"},
        {"ERROR", "scan", "scan failed code=-4"},
        {"WARN", "pipe", "pipe message rejected"},
        {"TRACE", "custom_cat_", "plain text"},
        {"INFO", "app", "event=shutdown_begin reason=user"},
        {"WARN", "app", "settings_saved"},
    };
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(file.lines[i].sequence, i + 1);
        EXPECT_EQ(file.lines[i].level, expected[i].level);
        EXPECT_EQ(file.lines[i].category, expected[i].category);
        EXPECT_EQ(file.lines[i].message, expected[i].message);
        EXPECT_EQ(file.lines[i].session, header.at("session"));
    }
    for (const auto& raw : file.rawLines)
        if (raw.find("[seq=") != std::string::npos)
            bytes += raw.size() + 1;

    ASSERT_EQ(file.footers.size(), 1u);
    const auto& footer = file.footers[0];
    EXPECT_EQ(footer.at("session"), header.at("session"));
    EXPECT_EQ(footer.at("lines"), "6");
    EXPECT_EQ(footer.at("warnings"), "2");
    EXPECT_EQ(footer.at("errors"), "1");
    EXPECT_EQ(footer.at("bytes"), std::to_string(bytes));
    EXPECT_TRUE(std::regex_match(footer.at("elapsed_seconds"), std::regex(R"(\d+\.\d{3})")));
    EXPECT_EQ(footer.at("dropped_after_start"), "0");
    EXPECT_EQ(file.rawLines.at(0), "");
    EXPECT_EQ(file.rawLines.at(1), "=== Tavrin capture session ===");
}

// An implicit open needs a process whose log was never shut down, so this scenario runs in a
// fresh copy of the test program.
TEST_F(DiagnosticLog, LineBeforeExplicitStartOpensImplicitly)
{
    platform::env::set("TAVRIN_LOG_SCENARIO", "1");
    const auto run = tavrin::test::runChildProgram(
        {"/proc/" + std::to_string(::getpid()) + "/exe", "--gtest_filter=DiagnosticLogScenario.ImplicitThenExplicit"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    platform::env::unset("TAVRIN_LOG_SCENARIO");

    const auto file = parseLogFile(logFile);
    ASSERT_EQ(file.headers.size(), 1u);
    EXPECT_EQ(file.headers[0].at("implicit"), "1");
    ASSERT_EQ(file.lines.size(), 2u);
    EXPECT_EQ(file.lines[1].sequence, 2u);
    EXPECT_EQ(file.footers.size(), 1u);
}

TEST(DiagnosticLogScenario, ImplicitThenExplicit)
{
    if (!platform::env::isDefined("TAVRIN_LOG_SCENARIO"))
        GTEST_SKIP() << "run by DiagnosticLog.LineBeforeExplicitStartOpensImplicitly";
    diagnostics::log("first line");
    diagnostics::startLog();
    diagnostics::log("second line");
    diagnostics::writeShutdownFooter();
}

TEST_F(DiagnosticLog, LinesWhileShutDownAreCountedInTheNextHeader)
{
    diagnostics::startLog();
    diagnostics::log("before");
    diagnostics::writeShutdownFooter();
    for (int i = 0; i < 5; ++i)
        diagnostics::log("while shut down");
    diagnostics::startLog();
    diagnostics::log("after");
    diagnostics::writeShutdownFooter();

    const auto file = parseLogFile(logFile);
    ASSERT_EQ(file.headers.size(), 2u);
    EXPECT_EQ(file.headers[1].at("dropped_before_start"), "5");
    EXPECT_NE(file.headers[0].at("session"), file.headers[1].at("session"));
    ASSERT_EQ(file.lines.size(), 2u);
    EXPECT_EQ(file.lines[1].message, "after");
    EXPECT_EQ(file.lines[1].sequence, 1u) << "a new log session numbers from 1";
    ASSERT_EQ(file.footers.size(), 2u);
    EXPECT_EQ(file.footers[1].at("lines"), "1");
}

TEST_F(DiagnosticLog, MessagesAreCleanedToOneLine)
{
    diagnostics::startLog();
    diagnostics::log("");
    diagnostics::log("multi\nline\ttext\r");
    diagnostics::log(std::string(65536, 'a'));
    diagnostics::log(std::string(65537, 'b'));
    diagnostics::writeShutdownFooter();

    const auto file = parseLogFile(logFile);
    ASSERT_EQ(file.lines.size(), 4u);
    EXPECT_EQ(file.lines[0].category, "general");
    EXPECT_EQ(file.lines[0].level, "INFO");
    EXPECT_EQ(file.lines[0].message, "");
    EXPECT_TRUE(file.rawLines[3].ends_with("] ")) << file.rawLines[3];
    EXPECT_EQ(file.lines[1].message, "multi line text ");
    EXPECT_EQ(file.lines[2].message, std::string(65536, 'a'));
    EXPECT_EQ(file.lines[3].message, std::string(65536, 'b') + "...<truncated>");
}

TEST_F(DiagnosticLog, EmptyVariableUsesTheTemporaryFolderAsCustom)
{
    platform::env::set("TAVRIN_LOG_FILE", "");
    diagnostics::startLog();
    diagnostics::log("hello");
    diagnostics::writeShutdownFooter();
    const auto file = parseLogFile(temp / "Tavrin-capture.log");
    ASSERT_EQ(file.headers.size(), 1u);
    EXPECT_EQ(file.headers[0].at("log_target"), "custom");

    platform::env::unset("TAVRIN_LOG_FILE");
    diagnostics::log("while shut down");
    diagnostics::startLog();
    diagnostics::writeShutdownFooter();
    const auto second = parseLogFile(temp / "Tavrin-capture.log");
    ASSERT_EQ(second.headers.size(), 2u);
    EXPECT_EQ(second.headers[1].at("log_target"), "default");
    EXPECT_EQ(second.headers[1].at("dropped_before_start"), "1");
}

TEST_F(DiagnosticLog, RotatesOnlyAboveSixteenMebibytes)
{
    struct Case {
        std::uintmax_t size;
        bool rotated;
    };
    for (const Case c : {Case{16777216u, false}, Case{16777217u, true}}) {
        SCOPED_TRACE(c.size);
        std::filesystem::create_directories(logFile.parent_path());
        std::filesystem::path older = logFile;
        older += ".1";
        std::ofstream(older) << "older rotation";
        std::ofstream(logFile).close();
        std::filesystem::resize_file(logFile, c.size);

        diagnostics::startLog();
        diagnostics::log("after size check");
        diagnostics::writeShutdownFooter();

        if (c.rotated) {
            EXPECT_EQ(std::filesystem::file_size(older), c.size);
            EXPECT_LT(std::filesystem::file_size(logFile), 4096u);
        } else {
            EXPECT_EQ(tavrin::test::readFile(older), "older rotation");
            EXPECT_GT(std::filesystem::file_size(logFile), c.size);
        }
        std::filesystem::remove(logFile);
        std::filesystem::remove(older);
    }
}

TEST_F(DiagnosticLog, EightThreadsWriteEveryLineInOrder)
{
    constexpr int kThreads = 8;
    constexpr int kLinesPerThread = 20000;
    diagnostics::startLog();
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLinesPerThread; ++i)
                diagnostics::log(fmt::format("load_test thread={} index={}", t, i));
        });
    }
    for (auto& writer : writers)
        writer.join();
    diagnostics::writeShutdownFooter();

    const auto file = parseLogFile(logFile);
    EXPECT_TRUE(file.malformed.empty());
    ASSERT_EQ(file.lines.size(), static_cast<std::size_t>(kThreads * kLinesPerThread));
    std::map<int, int> nextIndex;
    std::map<int, std::uint64_t> threadHash;
    const std::regex message(R"(load_test thread=(\d+) index=(\d+))");
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        const auto& line = file.lines[i];
        ASSERT_EQ(line.sequence, i + 1) << "sequence numbers have no gaps";
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line.message, match, message)) << line.message;
        const int thread = std::stoi(match[1]);
        ASSERT_EQ(std::stoi(match[2]), nextIndex[thread]++) << "each thread's lines keep their order";
        auto [known, inserted] = threadHash.emplace(thread, line.threadHash);
        ASSERT_EQ(known->second, line.threadHash) << "one hash per thread";
    }
    ASSERT_EQ(file.footers.size(), 1u);
    EXPECT_EQ(file.footers[0].at("lines"), std::to_string(kThreads * kLinesPerThread));
    EXPECT_EQ(file.footers[0].at("dropped_after_start"), "0");
}

TEST_F(DiagnosticLog, UnwritableTargetCountsDropsUntilAFileOpens)
{
    platform::env::set("TAVRIN_LOG_FILE", "/dev/full");
    diagnostics::startLog(); // fails to open: the log session exists without a file
    for (int i = 0; i < 10; ++i)
        diagnostics::log("lost line");
    platform::env::set("TAVRIN_LOG_FILE", logFile.string());
    diagnostics::log("kept line");
    diagnostics::writeShutdownFooter();

    const auto file = parseLogFile(logFile);
    ASSERT_EQ(file.headers.size(), 1u);
    EXPECT_EQ(file.headers[0].at("implicit"), "1");
    EXPECT_EQ(file.headers[0].at("dropped_before_start"), "10");
    ASSERT_EQ(file.lines.size(), 1u);
    EXPECT_EQ(file.lines[0].sequence, 1u);
}

TEST_F(DiagnosticLog, FailedWritesAreCountedAndTheFileRecovers)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);

    diagnostics::startLog();
    for (int i = 0; i < 64; ++i) // the 64th line flushes
        diagnostics::log(fmt::format("before index={}", i));
    const auto size = std::filesystem::file_size(logFile);

    rlimit capped = original;
    capped.rlim_cur = size; // no byte more fits the file
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    for (int i = 0; i < 100; ++i)
        diagnostics::log(fmt::format("during index={}", i));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &original), 0);

    diagnostics::log("after recovery");
    diagnostics::writeShutdownFooter();

    const auto file = parseLogFile(logFile);
    ASSERT_EQ(file.recoveries.size(), 1u);
    EXPECT_EQ(file.recoveries[0].at("dropped_before_recovery"), "100");
    EXPECT_EQ(file.recoveries[0].at("session"), file.headers.at(0).at("session"));
    ASSERT_EQ(file.lines.size(), 65u);
    EXPECT_EQ(file.lines.back().message, "after recovery");
    EXPECT_GT(file.lines.back().sequence, file.lines[63].sequence);
    ASSERT_EQ(file.footers.size(), 1u);
    EXPECT_EQ(file.footers[0].at("dropped_after_start"), "0");
}

TEST_F(DiagnosticLog, FolderThatCannotBeCreatedLosesTheLineUncounted)
{
    std::ofstream(temp / "blocker") << "a file where a folder should be";
    platform::env::set("TAVRIN_LOG_FILE", (temp / "blocker" / "app.log").string());
    diagnostics::startLog(); // swallowed
    diagnostics::log("lost without count");
    platform::env::set("TAVRIN_LOG_FILE", logFile.string());
    diagnostics::log("kept");
    diagnostics::writeShutdownFooter();
    const auto file = parseLogFile(logFile);
    ASSERT_EQ(file.headers.size(), 1u);
    EXPECT_FALSE(file.headers[0].contains("dropped_before_start"));
    EXPECT_EQ(file.lines.size(), 1u);
}

TEST_F(DiagnosticLog, PendingLinesReachTheFileWithinAFlushPeriod)
{
    diagnostics::startLog();
    diagnostics::log("one pending line");
    bool seen = false;
    for (int i = 0; i < 40 && !seen; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = tavrin::test::readFile(logFile).find("one pending line") != std::string::npos;
    }
    EXPECT_TRUE(seen) << "the flush thread writes pending lines out";
}

} // namespace
