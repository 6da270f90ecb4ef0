#include "support/WireBytes.h"
#include "capture/HostDescription.h"
#include "capture/LittleEndian.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>

namespace {

using namespace tavrin::test;

// Reads a host dictionary back independently: key text -> value chunk bytes, in order.
std::vector<std::pair<std::string, Bytes>> entriesOf(std::span<const std::uint8_t> dictionary)
{
    EXPECT_EQ(Bytes(dictionary.begin() + 4, dictionary.begin() + 8), text("tcid"));
    EXPECT_EQ(capture::readU32Le(dictionary, 0), dictionary.size());
    std::vector<std::pair<std::string, Bytes>> entries;
    for (std::size_t at = 8; at < dictionary.size();) {
        const std::uint32_t entryLength = capture::readU32Le(dictionary, at);
        EXPECT_EQ(Bytes(dictionary.begin() + at + 4, dictionary.begin() + at + 8), text("vyek"));
        const std::uint32_t keyLength = capture::readU32Le(dictionary, at + 8);
        EXPECT_EQ(Bytes(dictionary.begin() + at + 12, dictionary.begin() + at + 16), text("krts"));
        std::string key(dictionary.begin() + at + 16, dictionary.begin() + at + 8 + keyLength);
        entries.emplace_back(key, Bytes(dictionary.begin() + at + 8 + keyLength, dictionary.begin() + at + entryLength));
        at += entryLength;
    }
    return entries;
}

std::vector<std::string> keysOf(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    std::vector<std::string> keys;
    for (const auto& entry : entries) {
        keys.push_back(entry.first);
    }
    return keys;
}

capture::QuickTimeSessionConfig config1206(bool stevenote, bool nativeSize)
{
    capture::QuickTimeSessionConfig config;
    config.displayWidth = 1206;
    config.displayHeight = 2622;
    config.valeria = true;
    config.stevenote = stevenote;
    config.nativeSize = nativeSize;
    return config;
}

TEST(HostDescriptionTest, VideoStartMessageHasItsThreeSizes)
{
    struct Case {
        bool stevenote;
        bool nativeSize;
        std::size_t size;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {false, false, 219, {"Valeria", "HEVCDecoderSupports444", "DisplaySize"}},
        {true, false, 300, {"Valeria", "HEVCDecoderSupports444", "DisplaySize", "Stevenote", "H264DecoderSupports444"}},
        {false, true, 107, {"Valeria", "HEVCDecoderSupports444"}},
        {true, true, 107, {"Valeria", "HEVCDecoderSupports444"}},
    };
    for (const Case& c : cases) {
        const Bytes packet = capture::buildVideoStartMessage(config1206(c.stevenote, c.nativeSize));
        ASSERT_EQ(packet.size(), c.size);
        EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 20), le32(static_cast<std::uint32_t>(c.size)) + text("nysa") + le64(1) + text("1dph"));
        const auto entries = entriesOf(std::span(packet).subspan(20));
        EXPECT_EQ(keysOf(entries), c.keys);
        EXPECT_EQ(entries[0].second, le32(9) + text("vlub") + raw({1}));
        EXPECT_EQ(entries[1].second, le32(9) + text("vlub") + raw({0}));
        for (std::size_t n = 3; n < entries.size(); ++n) {
            EXPECT_EQ(entries[n].second, le32(9) + text("vlub") + raw({1})) << entries[n].first;
        }
        if (!c.nativeSize) {
            const auto size = entriesOf(entries[2].second);
            EXPECT_EQ(keysOf(size), (std::vector<std::string>{"Width", "Height"}));
            EXPECT_EQ(size[0].second, le32(17) + text("vbmn") + raw({6}) + le64(std::bit_cast<std::uint64_t>(1206.0)));
            EXPECT_EQ(size[1].second, le32(17) + text("vbmn") + raw({6}) + le64(std::bit_cast<std::uint64_t>(2622.0)));
        }
    }
    EXPECT_EQ(capture::buildVideoStartMessage(config1206(false, false)).size() - 20, 199U);
}

TEST(HostDescriptionTest, AudioStartMessageIsFixedButForItsId)
{
    const Bytes packet = capture::buildAudioStartMessage(0x10);
    ASSERT_EQ(packet.size(), 337U);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 20), le32(337) + text("nysa") + le64(0x10) + text("1aph"));
    const auto entries = entriesOf(std::span(packet).subspan(20));
    EXPECT_EQ(keysOf(entries), (std::vector<std::string>{"BufferAheadInterval", "deviceUID", "ScreenLatency", "formats",
                                                          "EDIDAC3Support", "deviceName"}));
    EXPECT_EQ(entries[0].second, le32(17) + text("vbmn") + raw({6}) + le64(0x3FB2B020C49BA5E4));
    EXPECT_EQ(entries[1].second, le32(15) + text("vrts") + text("Valeria"));
    EXPECT_EQ(entries[2].second, le32(17) + text("vbmn") + raw({6}) + le64(std::bit_cast<std::uint64_t>(0.04)));
    EXPECT_EQ(entries[3].second, le32(64) + text("vtad") + capture::buildHostAudioFormat());
    EXPECT_EQ(entries[4].second, le32(13) + text("vbmn") + raw({3}) + le32(0));
    EXPECT_EQ(entries[5].second, entries[1].second);
    const Bytes other = capture::buildAudioStartMessage(0x7777);
    EXPECT_EQ(Bytes(other.begin() + 16, other.end()), Bytes(packet.begin() + 16, packet.end()));
}

TEST(HostDescriptionTest, HostAudioFormatIsStereoSigned16BitAt48kHz)
{
    const Bytes rate = le64(std::bit_cast<std::uint64_t>(48000.0));
    EXPECT_EQ(capture::buildHostAudioFormat(), rate + text("mcpl") + le32(12) + le32(4) + le32(1) + le32(4) + le32(2) +
                                                   le32(16) + le32(0) + rate + rate);
}

} // namespace

#include "capture/QuickTimeMessages.h"
#include "media/AudioStreamBasicDescription.h"
#include "media/CMTime.h"

namespace {

// The host's own records read back by the readers of the phone's records.
TEST(HostDescriptionTest, HostRecordsRoundTripThroughThePhoneRecordReaders)
{
    const media::AudioStreamBasicDescription format = media::parseAudioStreamBasicDescription(capture::buildHostAudioFormat());
    EXPECT_EQ(format, (media::AudioStreamBasicDescription{48000.0, 0x6C70636D, 12, 4, 1, 4, 2, 16, 0}));
    const tavrin::test::Bytes reply = capture::buildTimeReply(1, 1500000000);
    const media::CMTime time = media::parseCMTime(std::span(reply).subspan(20));
    EXPECT_EQ(time, (media::CMTime{1500000000, 1000000000, 1, 0}));
    EXPECT_EQ(time.toHundredNanoseconds(), 15000000);
}

} // namespace
