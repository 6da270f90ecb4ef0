// OPACK as pair setup sends the host's "Info": each type byte and length form at the edges where
// the form changes (inline, then one, two, three or four length bytes), and collections of 15
// items that need a terminator.
#include "pairing/OpackEncoder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace bridge::pairing {
namespace {

using remote::XpcObject;

Bytes withHead(Bytes head, std::size_t repeat, std::uint8_t filler, Bytes tail = {})
{
    head.insert(head.end(), repeat, filler);
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(OpackEncoder, EncodesEachFormAtItsEdges)
{
    struct Case {
        const char* what;
        XpcObject value;
        Bytes expected;
    };
    remote::XpcUuid uuid;
    for (std::uint8_t i = 0; i < 16; ++i)
        uuid.bytes[i] = i;
    remote::XpcArray fifteen(15, XpcObject(std::uint64_t{0}));
    remote::XpcDictionary fifteenKeys;
    for (char key = 'a'; key < 'a' + 15; ++key)
        fifteenKeys.push_back({std::string(1, key), true});
    Bytes fifteenEncoded = {0xEF};
    for (char key = 'a'; key < 'a' + 15; ++key)
        fifteenEncoded.insert(fifteenEncoded.end(), {0x41, static_cast<std::uint8_t>(key), 0x01});
    fifteenEncoded.push_back(0x03);
    const std::vector<Case> cases = {
        {"null", remote::XpcNull{}, {0x04}},
        {"true", true, {0x01}},
        {"false", false, {0x02}},
        {"zero", std::uint64_t{0}, {0x08}},
        {"39, the last inline integer", std::uint64_t{39}, {0x2F}},
        {"40", std::uint64_t{40}, {0x30, 0x28}},
        {"255", std::int64_t{255}, {0x30, 0xFF}},
        {"256", std::uint64_t{256}, {0x31, 0x00, 0x01}},
        {"65536", std::uint64_t{65536}, {0x32, 0x00, 0x00, 0x01, 0x00}},
        {"2^32", std::uint64_t{1} << 32, {0x33, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"1.0", 1.0, {0x36, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"uuid", uuid, withHead({0x05, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 1, 15)},
        {"empty string", std::string(), {0x40}},
        {"32 characters inline", std::string(32, 'x'), withHead({0x60}, 32, 'x')},
        {"33 characters", std::string(33, 'x'), withHead({0x61, 33}, 33, 'x')},
        {"256 characters", std::string(256, 'x'), withHead({0x62, 0x00, 0x01}, 256, 'x')},
        {"65536 characters", std::string(65536, 'x'), withHead({0x63, 0x00, 0x00, 0x01}, 65536, 'x')},
        {"two bytes of data", remote::XpcData{1, 2}, {0x72, 0x01, 0x02}},
        {"33 bytes of data", remote::XpcData(33, 7), withHead({0x91, 33}, 33, 7)},
        {"65536 bytes of data", remote::XpcData(65536, 7), withHead({0x93, 0x00, 0x00, 0x01, 0x00}, 65536, 7)},
        {"dictionary in order", remote::XpcDictionary{{"b", std::uint64_t{1}}, {"a", "c"}},
         {0xE2, 0x41, 'b', 0x09, 0x41, 'a', 0x41, 'c'}},
        {"14 items inline", remote::XpcArray(14, XpcObject(false)), withHead({0xDE}, 14, 0x02)},
        {"15 items closed by the terminator", fifteen, withHead({0xDF}, 15, 0x08, {0x03})},
        {"15 keys closed by the terminator", fifteenKeys, fifteenEncoded},
        {"nested", remote::XpcArray{remote::XpcDictionary{}, remote::XpcArray{}}, {0xD2, 0xE0, 0xD0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encodeOpack(c.value), c.expected);
    }
}

TEST(OpackEncoder, RefusesWhatItHasNoFormFor)
{
    EXPECT_THROW(encodeOpack(std::int64_t{-1}), std::invalid_argument);
    EXPECT_THROW(encodeOpack(remote::XpcDate{1}), std::invalid_argument);
    EXPECT_THROW(encodeOpack(remote::XpcDictionary{{"when", remote::XpcDate{1}}}), std::invalid_argument);
}

} // namespace
} // namespace bridge::pairing
