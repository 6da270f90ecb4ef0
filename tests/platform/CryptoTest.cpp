#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string hex(const platform::crypto::Sha256Digest& digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (auto byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

TEST(Crypto, Sha256MatchesKnownVectors)
{
    struct Case {
        std::string input;
        const char* expected;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        const auto digest = platform::crypto::sha256(
            std::span(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size()));
        ASSERT_TRUE(digest.has_value());
        EXPECT_EQ(hex(*digest), c.expected);
    }
}

TEST(Crypto, IncrementalUpdatesEqualOneShot)
{
    platform::crypto::Sha256 hash;
    hash.update(std::string_view("a"));
    hash.update(std::string_view("bc"));
    const auto digest = hash.finish();
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(hex(*digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(hash.finish().has_value()) << "a finished hash gives no second digest";
}

TEST(Crypto, RandomBytesDiffer)
{
    std::array<std::uint8_t, 32> first{}, second{};
    ASSERT_TRUE(platform::crypto::randomBytes(first));
    ASSERT_TRUE(platform::crypto::randomBytes(second));
    EXPECT_NE(first, second);
}

} // namespace
