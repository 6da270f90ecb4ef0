/*
 * Sets, reads and removes one variable through the environment wrapper, including its snapshot and
 * its use from several threads. The tests share that variable and the process environment, so each
 * one clears it when done.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

TEST(Environment, DefinedEmptyIsDistinctFromUndefined)
{
    // The variable could be inherited from the shell that started the test, so it is cleared
    // first.
    platform::env::unset("TAVRIN_TEST_ENV");
    EXPECT_FALSE(platform::env::isDefined("TAVRIN_TEST_ENV"));
    EXPECT_FALSE(platform::env::get("TAVRIN_TEST_ENV").has_value());

    platform::env::set("TAVRIN_TEST_ENV", "");
    EXPECT_TRUE(platform::env::isDefined("TAVRIN_TEST_ENV"));
    EXPECT_EQ(platform::env::get("TAVRIN_TEST_ENV"), "");
    platform::env::unset("TAVRIN_TEST_ENV");
}

TEST(Environment, UnsetIfEqualsOnlyRemovesTheExpectedValue)
{
    platform::env::set("TAVRIN_TEST_ENV", "127.0.0.1:5000");
    // The two values differ in the last digit alone, so a comparison by prefix would wrongly
    // remove the variable.
    EXPECT_FALSE(platform::env::unsetIfEquals("TAVRIN_TEST_ENV", "127.0.0.1:5001"));
    EXPECT_EQ(platform::env::get("TAVRIN_TEST_ENV"), "127.0.0.1:5000");
    EXPECT_TRUE(platform::env::unsetIfEquals("TAVRIN_TEST_ENV", "127.0.0.1:5000"));
    EXPECT_FALSE(platform::env::isDefined("TAVRIN_TEST_ENV"));
}

TEST(Environment, SnapshotCarriesValuesWithEqualsSigns)
{
    platform::env::set("TAVRIN_TEST_ENV", "a=b=c");
    const auto block = platform::env::snapshot();
    // Entries must be split at the first equals sign; splitting at the last would give a name of
    // "TAVRIN_TEST_ENV=a=b" and this search would miss it.
    const auto found = std::find_if(block.begin(), block.end(),
                                    [](const auto& entry) { return entry.first == "TAVRIN_TEST_ENV"; });
    ASSERT_NE(found, block.end());
    EXPECT_EQ(found->second, "a=b=c");
    platform::env::unset("TAVRIN_TEST_ENV");
}

TEST(Environment, ConcurrentReadersSeeWholeValues)
{
    // The two values differ greatly in length, so a read that mixed them would match neither.
    const std::string longValue(4096, 'x');
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i)
            platform::env::set("TAVRIN_TEST_ENV", (i % 2) ? longValue : std::string("short"));
    });
    for (int reader = 0; reader < 3; ++reader) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const auto value = platform::env::get("TAVRIN_TEST_ENV");
                if (value) {
                    ASSERT_TRUE(*value == "short" || *value == longValue);
                }
            }
        });
    }
    // The threads use longValue by reference, so they must end before it goes out of scope.
    for (auto& thread : threads)
        thread.join();
    platform::env::unset("TAVRIN_TEST_ENV");
}

} // namespace
