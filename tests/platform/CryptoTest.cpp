/*
 * Checks SHA-256, random bytes and Ed25519 key derivation against published vectors or simple
 * properties. Digests and keys go through hex, so a mismatch shows up as readable text. Results
 * are tested for a value before they are dereferenced.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes the high half of the byte first, so 0xBA becomes "ba", the order used in the expected
// strings.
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
    // The inputs cover no data, less than one 64-byte block, and 1,000,000 bytes, which is exactly
    // 15625 blocks, so the padding needs a block of its own.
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
    // Splitting "abc" over two calls must give the digest of the whole: block boundaries do not
    // follow the calls.
    hash.update(std::string_view("a"));
    hash.update(std::string_view("bc"));
    const auto digest = hash.finish();
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(hex(*digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(hash.finish().has_value()) << "a finished hash gives no second digest";
}

TEST(Crypto, RandomBytesDiffer)
{
    // Both arrays start zeroed, so a call that reported success without writing anything would
    // leave them equal and fail the comparison.
    std::array<std::uint8_t, 32> first{}, second{};
    ASSERT_TRUE(platform::crypto::randomBytes(first));
    ASSERT_TRUE(platform::crypto::randomBytes(second));
    EXPECT_NE(first, second);
}

} // namespace

namespace {

// RFC 8032, section 7.1, tests 1 and 2.
TEST(Crypto, Ed25519PublicKeyFromSeedMatchesKnownVectors)
{
    // The seed is the 32-byte secret key in the RFC's sense; the public key is derived from it
    // without further input.
    const struct {
        std::array<std::uint8_t, 32> seed;
        const char* publicKey;
    } cases[] = {
        {{0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4,
          0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60},
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"},
        {{0x4c, 0xcd, 0x08, 0x9b, 0x28, 0xff, 0x96, 0xda, 0x9d, 0xb6, 0xc3, 0x46, 0xec, 0x11, 0x4e, 0x0f,
          0x5b, 0x8a, 0x31, 0x9f, 0x35, 0xab, 0xa6, 0x24, 0xda, 0x8c, 0xf6, 0xed, 0x4f, 0xb8, 0xa6, 0xfb},
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"},
    };
    for (const auto& c : cases) {
        const auto key = platform::crypto::ed25519PublicKeyFromSeed(c.seed);
        ASSERT_TRUE(key);
        EXPECT_EQ(hex(*key), c.publicKey);
    }
}

} // namespace
