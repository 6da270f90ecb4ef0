// The CoreDevice tunnel's handshake records and the IPv6 packets that follow them on the stream.
#include "BridgeErrors.h"
#include "TunnelTestPackets.h"
#include "tunnel/TunnelFraming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace bridge::tunnel;
using Bytes = std::vector<std::uint8_t>;
using tavrin::test::ipv6Packet;

Bytes recordOf(const std::string& json)
{
    Bytes out(kTunnelMagic, kTunnelMagic + kTunnelMagicSize);
    out.push_back(static_cast<std::uint8_t>(json.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(json.size()));
    out.insert(out.end(), json.begin(), json.end());
    return out;
}

const TunnelParameters kAnswer{"fd7b:2a66:e2a1::2", "ffff:ffff:ffff:ffff::", 16000, "fd7b:2a66:e2a1::1", 58783};

TEST(TunnelFraming, TheRequestIsTheDocumentedRecord)
{
    const std::string json = R"({"type":"clientHandshakeRequest","mtu":16000})";
    EXPECT_EQ(encodeTunnelHandshakeRequest(), recordOf(json));
    TunnelStreamReader reader;
    reader.feed(encodeTunnelHandshakeRequest(1500));
    EXPECT_EQ(parseTunnelHandshakeRequest(*reader.nextHandshakeRecord()), 1500u);
}

TEST(TunnelFraming, ReadsTheAnswerThenPacketsWhateverTheSplit)
{
    Bytes stream = encodeTunnelHandshakeResponse(kAnswer);
    const std::vector<Bytes> packets = {ipv6Packet(0, 1), ipv6Packet(1, 2), ipv6Packet(1400, 3)};
    for (const Bytes& packet : packets)
        stream.insert(stream.end(), packet.begin(), packet.end());
    for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{41}, stream.size()}) {
        SCOPED_TRACE(step);
        TunnelStreamReader reader;
        std::optional<TunnelParameters> answer;
        std::vector<Bytes> read;
        for (std::size_t at = 0; at < stream.size(); at += step) {
            reader.feed(std::span(stream).subspan(at, std::min(step, stream.size() - at)));
            if (!answer) {
                if (auto record = reader.nextHandshakeRecord())
                    answer = parseTunnelHandshakeResponse(*record);
                else
                    continue;
            }
            while (auto packet = reader.nextPacket())
                read.push_back(std::move(*packet));
        }
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, kAnswer);
        EXPECT_EQ(read, packets);
    }
}

TEST(TunnelFraming, RefusesABrokenStream)
{
    struct Case {
        const char* what;
        Bytes bytes;
        bool packets; // the failure comes while reading packets
    };
    Bytes notIpv6 = encodeTunnelHandshakeResponse(kAnswer);
    notIpv6.push_back(0x45); // an IPv4 header
    const std::vector<Case> cases = {
        {"wrong magic", Bytes{'C', 'D', 'T', 'u', 'x'}, false},
        {"empty record", recordOf(""), false},
        {"oversized record", Bytes{'C', 'D', 'T', 'u', 'n', 'n', 'e', 'l', 0xff, 0xff}, false},
        {"IPv4 packet", notIpv6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TunnelStreamReader reader;
        reader.feed(c.bytes);
        try {
            if (c.packets) {
                ASSERT_TRUE(reader.nextHandshakeRecord());
                reader.nextPacket();
            } else {
                reader.nextHandshakeRecord();
            }
            ADD_FAILURE() << "accepted";
        } catch (const bridge::BridgeFailure& failure) {
            EXPECT_EQ(failure.typeName(), "TunnelProtocolError");
        }
    }
}

TEST(TunnelFraming, RefusesAnAnswerWithoutWhatTheTunnelNeeds)
{
    const std::vector<std::string> answers = {
        "not json",
        R"([])",
        R"({"type":"clientHandshakeRequest","mtu":16000})",
        R"({"type":"serverHandshakeResponse","serverAddress":"fd::1","serverRSDPort":1})",
        R"({"type":"serverHandshakeResponse","clientParameters":{"address":"fd::2","netmask":"ffff::","mtu":16000},"serverRSDPort":1})",
        R"({"type":"serverHandshakeResponse","clientParameters":{"address":"fd::2","netmask":"ffff::","mtu":16000},"serverAddress":"fd::1","serverRSDPort":0})",
        R"({"type":"serverHandshakeResponse","clientParameters":{"address":"fd::2","netmask":"ffff::","mtu":16000},"serverAddress":"fd::1","serverRSDPort":70000})",
        R"({"type":"serverHandshakeResponse","clientParameters":{"address":"fd::2","netmask":"ffff::","mtu":500},"serverAddress":"fd::1","serverRSDPort":1})",
        R"({"type":"serverHandshakeResponse","clientParameters":{"address":"","netmask":"ffff::","mtu":16000},"serverAddress":"fd::1","serverRSDPort":1})",
    };
    for (const std::string& answer : answers) {
        SCOPED_TRACE(answer);
        EXPECT_THROW(parseTunnelHandshakeResponse(answer), bridge::BridgeFailure);
    }
}

} // namespace
