// The usbmux wire format: headers of both versions, the VERSION payload, segments and the
// packet assembler's framing.
#include "qt/usbmux_usb/MuxWire.h"

#include <gtest/gtest.h>

namespace {

using namespace quillet;

TEST(MuxWire, HeadersOfBothVersions)
{
    EXPECT_EQ(build_mux_packet(1, PROTO_VERSION, build_version_payload()),
              (Bytes{0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(build_mux_packet(2, PROTO_SETUP, {0x07}, 0x10001, 0xFFFF),
              (Bytes{0, 0, 0, 2, 0, 0, 0, 17, 0xFE, 0xED, 0xFA, 0xCE, 0, 1, 0xFF, 0xFF, 7}));
}

TEST(MuxWire, SegmentsRoundTripWithTheWindowInUnitsOf256)
{
    const Bytes segment = build_tcp(1, 62078, 0x1'0000'0005ULL, 9, TH_ACK | TH_PUSH, 131072, {'h', 'i'});
    ASSERT_EQ(segment.size(), 22U);
    EXPECT_EQ(segment[12], 0x50);
    EXPECT_EQ(segment[14], 0x02);
    EXPECT_EQ(segment[15], 0x00);
    const TcpSegment parsed = parse_tcp(segment.data(), segment.size());
    EXPECT_EQ(parsed.sourcePort, 1);
    EXPECT_EQ(parsed.destinationPort, 62078);
    EXPECT_EQ(parsed.sequence, 5U);
    EXPECT_EQ(parsed.acknowledgement, 9U);
    EXPECT_EQ(parsed.window, 131072U);
    EXPECT_EQ(parsed.data, (Bytes{'h', 'i'}));
    EXPECT_THROW(parse_tcp(segment.data(), 19), MuxError);
}

TEST(MuxWire, AssemblerCutsWholePacketsAcrossChunks)
{
    const Bytes a = build_mux_packet(1, PROTO_TCP, Bytes(30, 1));
    const Bytes b = build_mux_packet(1, PROTO_CONTROL, Bytes(5, 2));
    Bytes stream = a;
    stream.insert(stream.end(), b.begin(), b.end());
    PacketAssembler assembler;
    EXPECT_TRUE(assembler.feed(stream.data(), 7).empty());
    const auto first = assembler.feed(stream.data() + 7, 40);
    ASSERT_EQ(first.size(), 1U);
    EXPECT_EQ(first[0], a);
    const auto second = assembler.feed(stream.data() + 47, stream.size() - 47);
    ASSERT_EQ(second.size(), 1U);
    EXPECT_EQ(second[0], b);
    EXPECT_EQ(assembler.buffered(), 0U);
}

TEST(MuxWire, AssemblerRefusesLengthsOutsideTheMux)
{
    for (const std::uint32_t length : {0U, 7U, 65537U}) {
        PacketAssembler assembler;
        Bytes header{0, 0, 0, 6};
        appendBigEndian32(header, length);
        try {
            assembler.feed(header.data(), header.size());
            FAIL() << length;
        } catch (const MuxError& error) {
            EXPECT_EQ(std::string(error.what()), "bad mux length " + std::to_string(length));
        }
    }
    PacketAssembler largest;
    Bytes header{0, 0, 0, 6};
    appendBigEndian32(header, 65536);
    EXPECT_TRUE(largest.feed(header.data(), header.size()).empty());
}

} // namespace
