/*
 * Checks hub::isPlayableMediaUrl against a table of named URLs and then at its length limit. Each
 * UrlCase runs as a test of its own, and the table and the limit test both go through playable(),
 * which hands the text over as bytes. The accepted entries show that the scheme may be upper case
 * and that well-formed UTF-8 and percent escapes may follow the host.
 */
#include "HubProtocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool playable(const std::string& url)
{
    // Pointer and size go together, so a NUL inside the text reaches the rule instead of ending
    // the text early.
    return hub::isPlayableMediaUrl(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(url.data()), url.size()));
}

struct UrlCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::string url;
    bool playable;
};

class MediaUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(MediaUrl, FollowsTheSharedRule)
{
    EXPECT_EQ(playable(GetParam().url), GetParam().playable) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(HubProtocol, MediaUrl, ::testing::Values(
    UrlCase{"http", "http://192.168.1.5:7000/movie.mp4", true},
    UrlCase{"https_query", "https://media.example/a/b.m3u8?token=abc&x=%2F", true},
    UrlCase{"upper_case_scheme", "HTTP://host/x", true},
    UrlCase{"utf8_path", "http://host/\xE9\x9F\xB3\xE4\xB9\x90.mp3", true},
    UrlCase{"four_byte_utf8", "http://host/\xF0\x9F\x8E\xB5", true},
    UrlCase{"empty", "", false},
    UrlCase{"ftp", "ftp://host/file", false},
    UrlCase{"no_scheme", "host/file.mp4", false},
    UrlCase{"no_host", "http:///file", false},
    UrlCase{"file", "file:///etc/passwd", false},
    UrlCase{"space", "http://host/a b", false},
    UrlCase{"tab", "http://host/a\tb", false},
    UrlCase{"del", "http://host/a\x7F", false},
    UrlCase{"backslash", "http://host\\evil/x", false},
    UrlCase{"nul", std::string("http://host/a\0b", 15), false},
    UrlCase{"percent_alone", "http://host/100%", false},
    UrlCase{"percent_one_digit", "http://host/%4", false},
    UrlCase{"percent_not_hex", "http://host/%zz", false},
    UrlCase{"overlong_slash", "http://host/\xC0\xAF", false},
    UrlCase{"surrogate", "http://host/\xED\xA0\x80", false},
    UrlCase{"truncated_sequence", "http://host/\xE9\x9F", false},
    UrlCase{"lone_continuation", "http://host/\x80", false},
    UrlCase{"above_unicode", "http://host/\xF4\x90\x80\x80", false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(HubProtocolMediaUrl, LengthLimitIsSixteenKibibytes)
{
    const std::string prefix = "http://host/";
    // The prefix has 12 bytes, so 16372 letters make exactly 16384 bytes, and one more makes
    // 16385.
    EXPECT_TRUE(playable(prefix + std::string(16384 - prefix.size(), 'a')));
    EXPECT_FALSE(playable(prefix + std::string(16385 - prefix.size(), 'a')));
}

} // namespace
