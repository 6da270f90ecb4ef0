#include "platform/process.h"
#include "transport/HelperCommandLine.h"

#include <gtest/gtest.h>

namespace transport {
namespace {

TEST(CommandLineTest, QuotingByTheWindowsRules)
{
    struct Case {
        std::u16string argument;
        std::u16string quoted;
    };
    const Case cases[] = {
        {u"", u"\"\""},
        {u"plain", u"\"plain\""},
        {u"two words", u"\"two words\""},
        {u"a\"b", u"\"a\\\"b\""},
        {u"a\\\"b", u"\"a\\\\\\\"b\""},
        {u"tail\\", u"\"tail\\\\\""},
        {u"tail\\\\", u"\"tail\\\\\\\\\""},
        {u"in\\side", u"\"in\\side\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoteCommandLineArgument(c.argument), c.quoted);
        const auto back = platform::process::splitCommandLine<char16_t>(u"prog " + c.quoted);
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[1], c.argument) << "split back by the same rules";
    }
}

TEST(CommandLineTest, SplittingPlainAndQuotedParts)
{
    using V = std::vector<std::string>;
    const auto split = [](std::string_view line) { return platform::process::splitCommandLine<char>(line); };
    EXPECT_EQ(split("  a  b\tc "), (V{"a", "b", "c"}));
    EXPECT_EQ(split("a\"b c\"d"), (V{"ab cd"}));
    EXPECT_EQ(split("\"\" x"), (V{"", "x"}));
    EXPECT_EQ(split("a\\\\b"), (V{"a\\\\b"}));
    EXPECT_EQ(split("\"a\"\"b\""), (V{"a\"b"}));
    EXPECT_EQ(split(""), V{});
}

TEST(CommandLineTest, AsciiWidening)
{
    EXPECT_EQ(asciiToWide("abc"), u"abc");
    EXPECT_EQ(asciiToWide(std::string("abc\0\0", 5)), u"abc");
    EXPECT_EQ(asciiToWide(std::string("ab\0c", 4)), u"");
    EXPECT_EQ(asciiToWide("ab\x80"), u"");
    EXPECT_EQ(asciiToWide(""), u"");
}

} // namespace
} // namespace transport
