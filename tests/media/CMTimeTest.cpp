/*
 * Checks the two CoreMedia records that arrive as little-endian bytes, a time stamp and an audio
 * format. Times are tested as numbers first, where conversion must give an empty optional instead
 * of a wrong or overflowed value, and then as a 24-byte wire record. The audio record is assembled
 * from its nine fields, with the sample rate varied to reach the rejected values.
 */
#include "support/WireBytes.h"
#include "media/AudioStreamBasicDescription.h"
#include "media/CMTime.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using namespace tavrin::test;

TEST(CMTimeTest, NumericTimesConvertToHundredNanoseconds)
{
    struct Case {
        std::int64_t value;
        std::int32_t timescale;
        std::uint32_t flags;
        std::optional<std::int64_t> hundredNanoseconds;
    };
    // 900/600 is 1.5 s, or 15000000 units. Bit 0 of the flags marks a valid time, and 4, 8 and 16
    // mark the two infinities and the indefinite time, which have no number. The limit of int64
    // falls inside second 922337203685: that whole second fits, but adding .999 s, or 9990000
    // units, goes past 9223372036854775807. The last row would overflow if the value were
    // multiplied by 10000000 before the division.
    const Case cases[] = {
        {900, 600, 1, 15000000},
        {900, 600, 3, 15000000}, // rounded still counts
        {900, 600, 0, std::nullopt},
        {900, 600, 17, std::nullopt},
        {900, 600, 5, std::nullopt},
        {900, 600, 9, std::nullopt},
        {900, 0, 1, std::nullopt},
        {900, -600, 1, std::nullopt},
        {-900, 600, 1, -15000000},
        {1, 3, 1, 3333333},
        {922337203685, 1, 1, 9223372036850000000},
        {922337203686, 1, 1, std::nullopt},
        {922337203685999, 1000, 1, std::nullopt}, // the sum overflows
        {std::numeric_limits<std::int64_t>::max(), 1000000000, 1, 92233720368547758},
    };
    for (const Case& c : cases) {
        const media::CMTime time{c.value, c.timescale, c.flags, 0};
        EXPECT_EQ(time.toHundredNanoseconds(), c.hundredNanoseconds) << c.value << "/" << c.timescale << " flags " << c.flags;
    }
    // seconds() ignores the flags, so even an invalid or indefinite time gives its quotient. A
    // zero timescale gives 0.0 and not a division by zero.
    EXPECT_EQ((media::CMTime{900, 600, 0, 0}.seconds()), 1.5);
    EXPECT_EQ((media::CMTime{900, 600, 17, 0}.seconds()), 1.5);
    EXPECT_EQ((media::CMTime{900, 0, 1, 0}.seconds()), 0.0);
}

TEST(CMTimeTest, ParsesTheWireRecord)
{
    // The layout is value 8, timescale 4, flags 4 and epoch 8 bytes. A negative value has to
    // survive the trip through unsigned bytes.
    const media::CMTime time = media::parseCMTime(le64(static_cast<std::uint64_t>(-5)) + le32(48000) + le32(1) + le64(7));
    EXPECT_EQ(time, (media::CMTime{-5, 48000, 1, 7}));
    try {
        // One byte short of the record.
        media::parseCMTime(Bytes(23, 0));
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "CMTime requires 24 bytes");
    }
}

TEST(AudioStreamBasicDescriptionTest, ReadsFieldsAndRejectsBadRates)
{
    const auto record = [](double rate) {
        // The rate travels as the bit pattern of its double. The fields add up to 8 + 8 * 4 = 40
        // bytes, and 2 channels of 16 bits agree with 4 bytes per frame.
        return le64(std::bit_cast<std::uint64_t>(rate)) + text("mcpl") + le32(12) + le32(4) + le32(1) + le32(4) + le32(2) + le32(16) + le32(0);
    };
    const media::AudioStreamBasicDescription description = media::parseAudioStreamBasicDescription(record(48000.0));
    // The bytes "mcpl" read as a little-endian word give 0x6C70636D, which spells "lpcm" from its
    // high byte down.
    EXPECT_EQ(description.formatId, 0x6C70636DU);
    EXPECT_EQ(description.channelsPerFrame, 2U);
    EXPECT_EQ(description.bitsPerChannel, 16U);
    // NaN needs its own row because it compares false with everything, so a plain "rate <= 0" test
    // would let it through.
    for (const double rate : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        try {
            media::parseAudioStreamBasicDescription(record(rate));
            ADD_FAILURE() << rate;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "invalid CoreAudio sample rate");
        }
    }
    try {
        // A zero rate is also invalid, so this message shows that the size is checked first.
        media::parseAudioStreamBasicDescription(Bytes(39, 0));
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "AudioStreamBasicDescription requires 40 bytes");
    }
}

} // namespace
