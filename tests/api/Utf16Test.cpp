/*
 * Checks conversion between UTF-16 and UTF-8 and a length scan with a limit. Bad input is handled
 * differently by direction: toUtf8 gives no value at all, while toUtf16 returns text with U+FFFD
 * in the bad places.
 */
#include "api/Utf16.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16, RoundTripsEveryPlane)
{
    // Covers UTF-8 lengths of one to four bytes; U+1F600 also needs a surrogate pair in UTF-16.
    const std::u16string text = u"abc \u00E9 \u4E2D\u6587 \U0001F600 end";
    const auto utf8 = api::toUtf8(text);
    ASSERT_TRUE(utf8.has_value());
    EXPECT_EQ(*utf8, "abc \xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 end");
    EXPECT_EQ(api::toUtf16(*utf8), text);
}

TEST(Utf16, UnpairedSurrogatesDoNotConvert)
{
    const char16_t lone_high[] = {u'a', 0xD800, u'b'};
    const char16_t lone_low[] = {0xDC00};
    EXPECT_FALSE(api::toUtf8(std::u16string_view(lone_high, 3)).has_value());
    EXPECT_FALSE(api::toUtf8(std::u16string_view(lone_low, 1)).has_value());
    const char16_t trailing_high[] = {u'x', 0xDBFF};
    EXPECT_FALSE(api::toUtf8(std::u16string_view(trailing_high, 2)).has_value());
}

TEST(Utf16, InvalidUtf8BecomesReplacementCharacters)
{
    struct Case {
        std::string input;
        std::u16string expected;
    };
    // One replacement stands for each rejected byte. F4 90 80 80 gives four, because F4 cannot be
    // followed by 90.
    const Case cases[] = {
        {"\xFF", u"\uFFFD"},
        {"a\xC3", u"a\uFFFD"},             // truncated sequence
        {"\xC0\x80", u"\uFFFD\uFFFD"},     // overlong NUL
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(api::toUtf16(c.input), c.expected);
    }
}

TEST(Utf16, BoundedLengthStopsAtTheLimit)
{
    EXPECT_EQ(api::boundedLength(u"", 10), 0u);
    EXPECT_EQ(api::boundedLength(u"abc", 10), 3u);
    // The scan ends at 4 without having met the terminator.
    EXPECT_EQ(api::boundedLength(u"abcdef", 4), 4u);
}

} // namespace
