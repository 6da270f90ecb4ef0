#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavrin::test {
namespace {

using namespace std::chrono_literals;

TEST(Watchdog, StaysQuietWhenTheStretchFinishesInTime)
{
    const auto start = std::chrono::steady_clock::now();
    {
        Watchdog watch(10s, "a short stretch");
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the watch ends with its stretch";
}

TEST(WatchdogDeathTest, NamesWhatDidNotFinishAndAbortsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Watchdog watch(50ms, "the stuck stretch");
            std::this_thread::sleep_for(10s);
        },
        "the stuck stretch did not finish within 50 ms");
}

} // namespace
} // namespace tavrin::test
