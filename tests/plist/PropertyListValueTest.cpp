/*
 * Checks the accessors of plist::Value on values built directly, without the parser. Asking a
 * value for something of another kind gives the fallback or a null pointer and does not throw.
 */
#include "device/PropertyList.h"
#include "PlistBuilders.h"

#include <gtest/gtest.h>

namespace {

using plist::Value;

TEST(PlistValue, DefaultIsNone)
{
    EXPECT_EQ(Value().kind(), Value::None);
}

// Keys match by exact case, and a string that equals the key is not a match.
TEST(PlistValue, FindLooksOnlyIntoDictionaries)
{
    Value dictionary = tavrin::test::dict({{"Port", Value(62078)}});
    ASSERT_NE(dictionary.find("Port"), nullptr);
    EXPECT_EQ(dictionary.find("Port")->integerOr(0), 62078);
    EXPECT_EQ(dictionary.find("port"), nullptr);
    EXPECT_EQ(Value("Port").find("Port"), nullptr);
    EXPECT_EQ(tavrin::test::array({Value("Port")}).find("Port"), nullptr);
}

// Neither the text "7", the real 7.0 nor true counts as an integer, so callers get their fallback.
TEST(PlistValue, IntegerOrDoesNotConvert)
{
    EXPECT_EQ(Value(7).integerOr(-1), 7);
    EXPECT_EQ(Value("7").integerOr(-1), -1);
    EXPECT_EQ(Value::real(7.0).integerOr(-1), -1);
    EXPECT_EQ(Value(true).integerOr(-1), -1);
}

TEST(PlistValue, TextOrCoversStringsAndData)
{
    EXPECT_EQ(Value("s").textOr("x"), "s");
    EXPECT_EQ(Value::data("AAEC").textOr("x"), "AAEC");
    EXPECT_EQ(Value(1).textOr("x"), "x");
    EXPECT_EQ(Value().textOr("x"), "x");
}

TEST(PlistValue, StringAndDataWithTheSameTextDiffer)
{
    EXPECT_NE(Value("AAEC"), Value::data("AAEC"));
    EXPECT_EQ(Value::data("AAEC").kind(), Value::Data);
}

} // namespace
