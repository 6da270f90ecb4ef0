#include "log/LogFingerprint.h"
#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <regex>
#include <set>
#include <thread>
#include <vector>

namespace {

bool isFingerprint(const std::string& text)
{
    static const std::regex form("anon-[0-9a-f]{24}");
    return std::regex_match(text, form);
}

TEST(LogFingerprint, FormAndStability)
{
    const std::string one = anonymizeForLog("x");
    EXPECT_TRUE(isFingerprint(one)) << one;
    EXPECT_EQ(one.size(), 29u);
    EXPECT_EQ(anonymizeForLog("x"), one);
    EXPECT_EQ(anonymizeForLog(""), "anon-empty");
}

TEST(LogFingerprint, SpellingsOfOneSerialDiffer)
{
    const std::set<std::string> fingerprints = {
        anonymizeForLog("00008030-001A2B3C4D5E6F70"),
        anonymizeForLog("00008030001A2B3C4D5E6F70"),
        anonymizeForLog("00008030-001a2b3c4d5e6f70"),
    };
    EXPECT_EQ(fingerprints.size(), 3u);
}

TEST(LogFingerprint, NeverContainsTheIdentifier)
{
    const std::string udid = "abcdef0123456789abcdef0123456789abcdef01";
    const std::string fingerprint = anonymizeForLog(udid);
    EXPECT_EQ(fingerprint.find(udid.substr(0, 8)), std::string::npos);
}

TEST(LogFingerprint, ConcurrentFirstCallsShareOneSalt)
{
    std::vector<std::string> results(16);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result] { result = anonymizeForLog("same-device"); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, results.front());
}

// The salt is drawn per process: a child process fingerprints the same identifier differently.
TEST(LogFingerprint, DiffersAcrossProcesses)
{
    const std::string self = anonymizeForLog("same-device");
    const auto run = tavrin::test::runChildProgram(
        {"/proc/" + std::to_string(::getpid()) + "/exe", "--gtest_filter=LogFingerprintChild.Print"});
    const std::string& output = run.output;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(output, match, std::regex("FP=(anon-[0-9a-f]{24})"))) << output;
    EXPECT_NE(match[1].str(), self);
}

TEST(LogFingerprintChild, Print)
{
    std::printf("FP=%s\n", anonymizeForLog("same-device").c_str());
}

} // namespace
