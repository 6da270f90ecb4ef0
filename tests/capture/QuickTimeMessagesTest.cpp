#include "support/WireBytes.h"
#include "capture/FourCC.h"
#include "capture/LittleEndian.h"
#include "capture/QuickTimeDictionary.h"
#include "capture/QuickTimeMessages.h"
#include "capture/QuickTimePacket.h"

#include <gtest/gtest.h>

#include <bit>
#include <stdexcept>

namespace {

using namespace tavrin::test;

TEST(FourCCTest, CodesTravelReversedAndReadInReadingOrder)
{
    EXPECT_EQ(capture::fourCC("ping"), 0x70696E67U);
    Bytes wire;
    capture::appendU32Le(wire, capture::fourCC("ping"));
    EXPECT_EQ(wire, text("gnip"));
    EXPECT_EQ(capture::fourCCText(capture::fourCC("go! ")), "go! ");
    Bytes wide;
    capture::appendU64Le(wide, 0x0102030405060708ULL);
    EXPECT_EQ(wide, raw({8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(QuickTimeMessagesTest, HostPacketsAreByteExact)
{
    struct Case {
        const char* name;
        Bytes built;
        Bytes expected;
    };
    const Bytes afmtDictionary = le32(42) + text("tcid") + le32(34) + text("vyek") + le32(13) + text("krts") +
                                 text("Error") + le32(13) + text("vbmn") + raw({3}) + le32(0);
    const Case cases[] = {
        {"ping", capture::buildPingPacket(), raw({0x10, 0, 0, 0}) + text("gnip") + raw({0, 0, 0, 0, 1, 0, 0, 0})},
        {"empty reply", capture::buildEmptyReply(5),
         raw({0x18, 0, 0, 0}) + text("ylpr") + raw({5, 0, 0, 0, 0, 0, 0, 0}) + raw({0, 0, 0, 0}) + raw({0, 0, 0, 0})},
        {"clock reply", capture::buildClockReply(0x0102, 0x1010), le32(28) + text("ylpr") + le64(0x0102) + le32(0) + le64(0x1010)},
        {"need", capture::buildNeedPacket(0x20), le32(20) + text("nysa") + le64(0x20) + text("deen")},
        {"hpd0", capture::buildAsynPacket(capture::fourCC("hpd0"), 1), le32(20) + text("nysa") + le64(1) + text("0dph")},
        {"asyn with payload", capture::buildAsynPacketWithPayload(capture::fourCC("hpd1"), 1, Bytes{0xAA, 0xBB}),
         le32(22) + text("nysa") + le64(1) + text("1dph") + raw({0xAA, 0xBB})},
        {"afmt reply", capture::buildDictionaryReply(9), le32(62) + text("ylpr") + le64(9) + le32(0) + afmtDictionary},
        {"time reply", capture::buildTimeReply(3, 1500000000),
         le32(44) + text("ylpr") + le64(3) + le32(0) + raw({0x00, 0x2F, 0x68, 0x59, 0, 0, 0, 0}) +
             raw({0x00, 0xCA, 0x9A, 0x3B}) + le32(1) + le64(0)},
        {"skew reply", capture::buildSkewReply(4),
         le32(28) + text("ylpr") + le64(4) + le32(0) + raw({0, 0, 0, 0, 0, 0x70, 0xE7, 0x40})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.built, c.expected) << c.name;
        EXPECT_EQ(c.built.size(), c.built.capacity()) << c.name << " is not sized exactly";
    }
}

TEST(QuickTimeMessagesTest, ValueChunksHaveTheirFixedLayouts)
{
    EXPECT_EQ(capture::buildBoolValue(true), le32(9) + text("vlub") + raw({1}));
    EXPECT_EQ(capture::buildBoolValue(false), le32(9) + text("vlub") + raw({0}));
    EXPECT_EQ(capture::buildNumberValue(std::uint32_t{0xFFFFFFFF}), le32(13) + text("vbmn") + raw({3}) + le32(0xFFFFFFFF));
    EXPECT_EQ(capture::buildNumberValue(1206.0), le32(17) + text("vbmn") + raw({6}) + le64(std::bit_cast<std::uint64_t>(1206.0)));
    EXPECT_EQ(capture::serializeDictionary({}), le32(8) + text("tcid"));
}

TEST(QuickTimePacketTest, ParsesKindIdAndSubtypeByBodySize)
{
    struct Case {
        const char* name;
        Bytes body;
        capture::QuickTimePacketKind kind;
        std::uint64_t id;
        std::uint32_t subtype;
    };
    const Case cases[] = {
        {"ping", text("gnip") + le32(0) + le32(1), capture::QuickTimePacketKind::Ping, 0, 0},
        {"sync", text("cnys") + le64(7) + text("apwc"), capture::QuickTimePacketKind::Sync, 7, capture::fourCC("cwpa")},
        {"sync of 15 bytes", text("cnys") + le64(7) + raw({1, 2, 3}), capture::QuickTimePacketKind::Sync, 0, 0},
        {"bare asyn", text("nysa"), capture::QuickTimePacketKind::Asyn, 0, 0},
        {"reply", text("ylpr") + le64(5), capture::QuickTimePacketKind::Reply, 5, 0},
        {"reply of 11 bytes", text("ylpr") + raw({5, 0, 0, 0, 0, 0, 0}), capture::QuickTimePacketKind::Reply, 0, 0},
        {"unknown magic", text("abcdefghijklmnopqrst"), capture::QuickTimePacketKind::Other, 0, 0},
    };
    for (const Case& c : cases) {
        const capture::QuickTimePacket packet = capture::parseQuickTimePacket(c.body);
        EXPECT_EQ(packet.kind, c.kind) << c.name;
        EXPECT_EQ(packet.id, c.id) << c.name;
        EXPECT_EQ(packet.subtype, c.subtype) << c.name;
        EXPECT_EQ(packet.body, c.body) << c.name;
    }
    try {
        capture::parseQuickTimePacket(raw({1, 2, 3}));
        FAIL() << "a three-byte body parsed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "QuickTime packet payload is shorter than its magic");
    }
}

TEST(QuickTimePacketTest, BuiltPacketsRoundTripThroughTheParser)
{
    const Bytes need = capture::buildNeedPacket(0x1234);
    const capture::QuickTimePacket packet = capture::parseQuickTimePacket(std::span(need).subspan(4));
    EXPECT_EQ(packet.kind, capture::QuickTimePacketKind::Asyn);
    EXPECT_EQ(packet.id, 0x1234U);
    EXPECT_TRUE(packet.subtype == capture::fourCC("need") && !capture::isFeedPacket(packet));
    const Bytes reply = capture::buildClockReply(77, 1);
    EXPECT_EQ(capture::parseQuickTimePacket(std::span(reply).subspan(4)).id, 77U);
    const Bytes feed = le32(20) + text("nysa") + le64(1) + text("deef");
    const Bytes eat = le32(20) + text("nysa") + le64(1) + text("!tae");
    EXPECT_TRUE(capture::isFeedPacket(capture::parseQuickTimePacket(std::span(feed).subspan(4))));
    EXPECT_TRUE(capture::isEatPacket(capture::parseQuickTimePacket(std::span(eat).subspan(4))));
}

} // namespace
