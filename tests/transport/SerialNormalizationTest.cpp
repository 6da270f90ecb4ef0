#include "transport/SerialNormalization.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using transport::normalizeSerial;
using transport::serialsMatch;
using namespace std::string_literals;

struct NormalCase {
    std::string input;
    std::string expected;
};

class NormalizeSerialTest : public ::testing::TestWithParam<NormalCase> {};

TEST_P(NormalizeSerialTest, GivesTheNormalForm)
{
    EXPECT_EQ(normalizeSerial(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Serials, NormalizeSerialTest,
    ::testing::Values(NormalCase{"00008110001A2C3E0E81801E", "00008110-001a2c3e0e81801e"},
                      NormalCase{"  00008110-001A2C3E0E81801E \t\n", "00008110-001a2c3e0e81801e"},
                      NormalCase{"ABC\0\0"s, "abc"}, NormalCase{"ABC\0X"s, ""}, NormalCase{"\0"s, ""},
                      NormalCase{"0000811&001A2C3E0E81801E", "0000811&001a2c3e0e81801e"},
                      NormalCase{"f2d8a1c3b4e5f60718293a4b5c6d7e8f90a1b2c3", "f2d8a1c3b4e5f60718293a4b5c6d7e8f90a1b2c3"},
                      NormalCase{"   ", ""}, NormalCase{"", ""}));

TEST(SerialsMatchTest, MatchesTheSameSerialWrittenDifferently)
{
    EXPECT_TRUE(serialsMatch("00008110001A2C3E0E81801E", "00008110-001a2c3e0e81801e "));
    EXPECT_TRUE(serialsMatch("ABC\0\0"s, "abc"));
    EXPECT_FALSE(serialsMatch("ABC\0X"s, "abc"));
    EXPECT_FALSE(serialsMatch("00008110-001A2C3E0E81801E", "00008110-001A2C3E0E81801F"));
}

TEST(SerialsMatchTest, AnEmptySerialMatchesNothing)
{
    EXPECT_FALSE(serialsMatch("", ""));
    EXPECT_FALSE(serialsMatch(" ", " "));
    EXPECT_FALSE(serialsMatch("", "abc"));
}

} // namespace
