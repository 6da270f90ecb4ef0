#include "text/Unicode.h"

#include "api/Utf16.h"

#include <gtest/gtest.h>

namespace {

TEST(Unicode, RoundTripsEveryPlane)
{
    const std::u16string text = u"abc \u00E9 \u4E2D\u6587 \U0001F600 end";
    const auto utf8 = text::utf16ToUtf8(text);
    ASSERT_TRUE(utf8.has_value());
    EXPECT_EQ(*utf8, "abc \xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 end");
    EXPECT_EQ(text::utf8ToUtf16(*utf8), text);
}

TEST(Unicode, UnpairedSurrogatesDoNotConvert)
{
    const char16_t lone_high[] = {u'a', 0xD800, u'b'};
    const char16_t lone_low[] = {0xDC00};
    EXPECT_FALSE(text::utf16ToUtf8(std::u16string_view(lone_high, 3)).has_value());
    EXPECT_FALSE(text::utf16ToUtf8(std::u16string_view(lone_low, 1)).has_value());
    const char16_t trailing_high[] = {u'x', 0xDBFF};
    EXPECT_FALSE(text::utf16ToUtf8(std::u16string_view(trailing_high, 2)).has_value());
}

TEST(Unicode, InvalidUtf8BecomesReplacementCharacters)
{
    struct Case {
        std::string input;
        std::u16string expected;
    };
    const Case cases[] = {
        {"\xFF", u"\uFFFD"},
        {"a\xC3", u"a\uFFFD"},             // truncated sequence
        {"\xC0\x80", u"\uFFFD\uFFFD"},     // overlong NUL
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(text::utf8ToUtf16Lenient(c.input), c.expected);
    }
}

TEST(Unicode, StrictDecodingRefusesWhatLenientReplaces)
{
    EXPECT_FALSE(text::utf8ToUtf16("ok\xFF").has_value());
    EXPECT_EQ(text::utf8ToUtf16Lenient("ok\xFF"), u"ok\uFFFD");
    std::string_view rest = "\xE4\xB8\xADx";
    EXPECT_EQ(text::takeUtf8CodePoint(rest), U'\u4E2D');
    EXPECT_EQ(rest, "x");
    std::string_view broken = "\xE4\xB8";
    EXPECT_FALSE(text::takeUtf8CodePoint(broken).has_value());
    EXPECT_EQ(broken.size(), 2u) << "nothing is consumed from an invalid front";
}

TEST(Unicode, BoundedLengthStopsAtTheLimit)
{
    EXPECT_EQ(api::boundedLength(u"", 10), 0u);
    EXPECT_EQ(api::boundedLength(u"abc", 10), 3u);
    EXPECT_EQ(api::boundedLength(u"abcdef", 4), 4u);
}

} // namespace
