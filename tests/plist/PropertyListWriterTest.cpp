/*
 * Checks the exact text plist::serialize produces and that plist::parse turns it back into an
 * equal value. The body helper strips the fixed start and end of a document, so the table rows
 * state only the element under test. The round trip tests then cover what a text comparison would
 * not show, such as the sign of zero and the full range of integers.
 */
#include "PlistBuilders.h"
#include "device/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using plist::Value;
using tavrin::test::array;
using tavrin::test::dict;

// Must match the writer byte for byte, line breaks included, because body both compares it and
// uses its length as an offset.
const std::string prelude = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                            "<plist version=\"1.0\">";

// Returns what stands between the prelude and the closing tag; the 8 is the length of </plist>.
// The expectations do not stop the function, so with a wrong prelude it still cuts at the same
// offsets, and a document shorter than the prelude makes substr throw.
std::string body(const Value& value)
{
    std::string document = plist::serialize(value);
    EXPECT_TRUE(document.starts_with(prelude));
    EXPECT_TRUE(document.ends_with("</plist>"));
    return document.substr(prelude.size(), document.size() - prelude.size() - 8);
}

// Pins the length of the constant above as well, so an edit that changes its length here and in
// the writer alike still fails.
TEST(PlistWriter, DocumentPreludeIs163BytesAndNothingFollowsTheRoot)
{
    EXPECT_EQ(prelude.size(), 163u);
    EXPECT_EQ(plist::serialize(dict({{"a", Value(1)}})),
              prelude + "<dict><key>a</key><integer>1</integer></dict></plist>");
}

// One value and the element it must be written as, without the prelude and the closing </plist>.
struct WriteCase {
    const char* name;
    Value value;
    std::string body;
};

void PrintTo(const WriteCase& c, std::ostream* out)
{
    *out << c.name;
}

class WritesValue : public testing::TestWithParam<WriteCase> {};

TEST_P(WritesValue, Compactly)
{
    EXPECT_EQ(body(GetParam().value), GetParam().body);
}

// A None value is written as <string/>, so it comes back as an empty string. Keys are sorted as
// unsigned bytes: B is 0x42, a is 0x61, "a&" follows its own prefix "a", b is next, and the key
// starting with 0xC3 comes last. Comparing signed characters would put that one first.
INSTANTIATE_TEST_SUITE_P(Plist, WritesValue, testing::Values(
    WriteCase{"None", Value(), "<string/>"},
    WriteCase{"True", Value(true), "<true/>"},
    WriteCase{"False", Value(false), "<false/>"},
    WriteCase{"Integer", Value(-42), "<integer>-42</integer>"},
    WriteCase{"SmallestInteger", Value(std::numeric_limits<std::int64_t>::min()),
              "<integer>-9223372036854775808</integer>"},
    WriteCase{"Real", Value::real(1.5), "<real>1.5</real>"},
    WriteCase{"WholeReal", Value::real(100), "<real>100</real>"},
    WriteCase{"LargeReal", Value::real(1e20), "<real>1e+20</real>"},
    WriteCase{"TenthReal", Value::real(0.1), "<real>0.1</real>"},
    WriteCase{"EscapedString", Value("<a & 'b' \"c\">"),
              "<string>&lt;a &amp; &apos;b&apos; &quot;c&quot;&gt;</string>"},
    WriteCase{"Utf8String", Value("\xE4\xB8\xAD"), "<string>\xE4\xB8\xAD</string>"},
    WriteCase{"DataAsRead", Value::data("\n\tAA\nEC==\n"), "<data>\n\tAA\nEC==\n</data>"},
    WriteCase{"DataWithMarkupStaysReadable", Value::data("a<&"), "<data>a&lt;&amp;</data>"},
    WriteCase{"EmptyArray", array({}), "<array></array>"},
    WriteCase{"EmptyDictionary", dict({}), "<dict></dict>"},
    WriteCase{"KeysInByteOrder",
              dict({{"b", Value(2)}, {"\xC3\xA9", Value(4)}, {"a", Value(1)}, {"B", Value(0)}, {"a&", Value(3)}}),
              "<dict><key>B</key><integer>0</integer><key>a</key><integer>1</integer>"
              "<key>a&amp;</key><integer>3</integer><key>b</key><integer>2</integer>"
              "<key>\xC3\xA9</key><integer>4</integer></dict>"},
    WriteCase{"Nested", array({dict({{"k", array({Value(true)})}})}),
              "<array><dict><key>k</key><array><true/></array></dict></array>"}),
    tavrin::test::CaseName());

// The parser keeps a date as a string value, so the element name <date> is lost on the way back
// out.
TEST(PlistWriter, DateReadEarlierIsWrittenAsString)
{
    EXPECT_EQ(body(plist::parse("<dict><key>When</key><date>2024-01-02T03:04:05Z</date></dict>")),
              "<dict><key>When</key><string>2024-01-02T03:04:05Z</string></dict>");
}

TEST(PlistWriter, EscapesTheFiveEntitiesOnly)
{
    EXPECT_EQ(plist::escapeXml("&<>\"'"), "&amp;&lt;&gt;&quot;&apos;");
    EXPECT_EQ(plist::escapeXml("plain\t\n\xF0\x9F\x98\x80;#"), "plain\t\n\xF0\x9F\x98\x80;#");
    EXPECT_EQ(plist::escapeXml(""), "");
}

TEST(PlistRoundTrip, WritingThenReadingGivesAnEqualValue)
{
    const Value sample = tavrin::test::samplePlist();
    EXPECT_EQ(plist::parse(plist::serialize(sample)), sample);
}

// Reading decodes the entities to <&>, so the writer has to escape the text again, or its own
// output could not be read.
TEST(PlistRoundTrip, DataReadFromEntitiesSurvives)
{
    Value read = plist::parse("<data>&lt;&amp;&gt;</data>");
    ASSERT_EQ(read, Value::data("<&>"));
    EXPECT_EQ(plist::parse(plist::serialize(read)), read);
}

// Covers both zeros, the smallest subnormal and normal doubles, the largest double, and 1.0 / 3.0,
// which needs all its digits to return unchanged.
TEST(PlistRoundTrip, FiniteRealsSurviveExactly)
{
    for (double real : {0.0, -0.0, 0.1, 1.0 / 3.0, -1e-300, 5e-324, 2.2250738585072014e-308,
                        1.7976931348623157e308, 123456789.125, 1e15, 1e16, 9007199254740993.0}) {
        Value read = plist::parse(plist::serialize(Value::real(real)));
        // Whole numbers such as 1e15 must come back as reals, not integers. The check is fatal
        // because the next lines read the real value.
        ASSERT_EQ(read.kind(), Value::Real) << real;
        EXPECT_EQ(read.realValue(), real);
        // 0.0 and -0.0 compare equal, so the comparison above cannot see a lost sign.
        EXPECT_EQ(std::signbit(read.realValue()), std::signbit(real)) << real;
    }
}

TEST(PlistRoundTrip, EveryIntegerFormReadsBackFromDecimal)
{
    // 1 << 40 does not fit 32 bits. The smallest integer has no positive counterpart, so a reader
    // that parsed the digits first and then negated them would overflow.
    for (std::int64_t integer : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{8}, std::int64_t{1} << 40,
                                 std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()})
        EXPECT_EQ(plist::parse(plist::serialize(Value(integer))), Value(integer));
}

} // namespace
