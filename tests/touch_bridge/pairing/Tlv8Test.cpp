// TLV8: long values split into 255-byte items and joined again; truncated input refused.
#include "pairing/Tlv8.h"

#include <gtest/gtest.h>

namespace bridge::pairing {
namespace {

TEST(Tlv8, SplitsAndJoinsLongValues)
{
    std::vector<std::uint8_t> key(384);
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i);
    Tlv8 tlv;
    tlv.add(TlvType::State, 3).add(TlvType::PublicKey, key).add(TlvType::Proof, std::vector<std::uint8_t>(64, 7));
    const auto bytes = tlv.encode();
    ASSERT_EQ(bytes.size(), 3u + (2 + 255) + (2 + 129) + (2 + 64));
    EXPECT_EQ(bytes[3], 0x03);
    EXPECT_EQ(bytes[4], 255);
    EXPECT_EQ(bytes[3 + 257], 0x03) << "the continuation carries the same type";
    const auto decoded = Tlv8::decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->findByte(TlvType::State), 3);
    EXPECT_EQ(decoded->find(TlvType::PublicKey), key);
    EXPECT_EQ(decoded->find(TlvType::Proof)->size(), 64u);
    EXPECT_FALSE(decoded->find(TlvType::Error));
}

TEST(Tlv8, ItemsOfTheSameTypeApartStayApart)
{
    const std::vector<std::uint8_t> bytes = {0x01, 1, 'a', 0x06, 1, 2, 0x01, 1, 'b', 0x00, 0};
    const auto decoded = Tlv8::decode(bytes);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->items().size(), 4u);
    EXPECT_EQ(decoded->find(TlvType::Identifier), std::vector<std::uint8_t>{'a'});
    EXPECT_EQ(decoded->find(TlvType::Method), std::vector<std::uint8_t>{});
    EXPECT_EQ(decoded->encode(), bytes);
}

TEST(Tlv8, RefusesTruncatedItems)
{
    for (const auto& bytes : std::vector<std::vector<std::uint8_t>>{{0x06}, {0x06, 2, 1}, {0x06, 1, 1, 0x03, 200, 0}}) {
        EXPECT_FALSE(Tlv8::decode(bytes));
    }
    EXPECT_TRUE(Tlv8::decode({}));
}

} // namespace
} // namespace bridge::pairing
