#include "support/WireBytes.h"
#include "capture/QuickTimeMessages.h"
#include "capture/QuickTimePacketAssembler.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace tavrin::test;

// Three packets back to back: a ping, a sync with a body, an asyn of exactly 8 bytes.
Bytes threePackets()
{
    return capture::buildPingPacket() + (le32(28) + text("cnys") + le64(3) + text("apwc") + le64(9)) +
           (le32(8) + text("nysa"));
}

std::vector<Bytes> bodiesOf(const std::vector<capture::QuickTimePacket>& packets)
{
    std::vector<Bytes> bodies;
    for (const capture::QuickTimePacket& packet : packets) {
        bodies.push_back(packet.body);
    }
    return bodies;
}

TEST(QuickTimePacketAssemblerTest, EverySplitOfTheStreamGivesTheSamePackets)
{
    const Bytes stream = threePackets();
    capture::QuickTimePacketAssembler whole;
    const std::vector<Bytes> expected = bodiesOf(whole.push(stream));
    ASSERT_EQ(expected.size(), 3U);
    EXPECT_EQ(expected[2], text("nysa"));
    for (std::size_t first = 0; first <= stream.size(); ++first) {
        for (std::size_t second = first; second <= stream.size(); ++second) {
            capture::QuickTimePacketAssembler assembler;
            std::vector<Bytes> got = bodiesOf(assembler.push(std::span(stream).first(first)));
            for (Bytes& body : bodiesOf(assembler.push(std::span(stream).subspan(first, second - first)))) {
                got.push_back(std::move(body));
            }
            for (Bytes& body : bodiesOf(assembler.push(std::span(stream).subspan(second)))) {
                got.push_back(std::move(body));
            }
            ASSERT_EQ(got, expected) << "split at " << first << " and " << second;
            EXPECT_EQ(assembler.carriedBytes(), 0U);
        }
    }
}

TEST(QuickTimePacketAssemblerTest, CarriesAPartialLengthWordAndAPartialPacket)
{
    const Bytes stream = threePackets();
    capture::QuickTimePacketAssembler assembler;
    EXPECT_TRUE(assembler.push(std::span(stream).first(2)).empty());
    EXPECT_EQ(assembler.carriedBytes(), 2U);
    EXPECT_EQ(assembler.push(std::span(stream).subspan(2, 20)).size(), 1U); // ping, then 6 bytes of the sync
    EXPECT_EQ(assembler.carriedBytes(), 6U);
    EXPECT_TRUE(assembler.push({}).empty());
    EXPECT_EQ(assembler.carriedBytes(), 6U);
    EXPECT_EQ(assembler.push(std::span(stream).subspan(22)).size(), 2U);
    EXPECT_EQ(assembler.carriedBytes(), 0U);
}

TEST(QuickTimePacketAssemblerTest, LengthBoundsAreInclusive)
{
    struct Case {
        std::uint32_t length;
        bool accepted;
    };
    for (const Case c : {Case{7, false}, Case{8, true}, Case{0x4000000, true}, Case{0x4000001, false}, Case{0, false}}) {
        capture::QuickTimePacketAssembler assembler;
        // A whole valid packet first, to see that it is dropped with the failure.
        const Bytes stream = capture::buildPingPacket() + le32(c.length) + text("nysa");
        if (c.accepted) {
            EXPECT_EQ(assembler.push(stream).size(), c.length == 8 ? 2U : 1U) << c.length;
            continue;
        }
        try {
            assembler.push(stream);
            ADD_FAILURE() << "length " << c.length << " accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "invalid QuickTime USB packet length");
        }
        EXPECT_EQ(assembler.carriedBytes(), 0U);
        EXPECT_EQ(assembler.push(capture::buildPingPacket()).size(), 1U) << "not back at a packet boundary";
    }
}

TEST(QuickTimePacketAssemblerTest, ABadLengthArrivingInPiecesFailsOnceComplete)
{
    capture::QuickTimePacketAssembler assembler;
    EXPECT_TRUE(assembler.push(raw({7, 0})).empty());
    EXPECT_THROW(assembler.push(raw({0, 0, 1})), std::runtime_error);
    EXPECT_EQ(assembler.carriedBytes(), 0U);
}

TEST(QuickTimePacketAssemblerTest, ClearDropsACarriedPacket)
{
    const Bytes stream = threePackets();
    capture::QuickTimePacketAssembler assembler;
    assembler.push(std::span(stream).first(20));
    ASSERT_GT(assembler.carriedBytes(), 0U);
    assembler.clear();
    EXPECT_EQ(assembler.carriedBytes(), 0U);
    EXPECT_EQ(assembler.push(stream).size(), 3U);
}

} // namespace
