/*
 * Builds small H.264 parameter sets and AVCC samples by hand and checks what the parsers make of
 * them, down to the exact error text. Bit strings become bytes through bitsOf and are appended to
 * a four-byte SPS start made of the NAL header, profile, constraint flags and level. The parser
 * has two ways to refuse: a format with valid false for input it can judge, and an exception when
 * the bits run out inside a field. The last test covers the rewrite of length-prefixed units into
 * start codes.
 */
#include "support/ErrorText.h"
#include "support/WireBytes.h"
#include "media/AvcSpsFormat.h"
#include "media/AvccToAnnexB.h"
#include "media/BitReader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace tavrin::test;

// Bits given as text ("1 00100 011"), padded with the RBSP stop bit and zeros.
Bytes bitsOf(std::string bits, bool stopBit = true)
{
    // The stop bit goes in before the zero padding, so the result is always whole bytes. With it,
    // "1 010 1 1" becomes 1010111, then 10101110, the byte 0xAE.
    std::erase(bits, ' ');
    if (stopBit) {
        bits += '1';
    }
    while (bits.size() % 8 != 0) {
        bits += '0';
    }
    Bytes bytes;
    for (std::size_t at = 0; at < bits.size(); at += 8) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(bits.substr(at, 8), nullptr, 2)));
    }
    return bytes;
}

TEST(ExpGolombTest, ReadsCodesAndBoundsTheirLength)
{
    // N leading zeros, a 1 and N more bits encode 2^N - 1 plus those bits. 00100 is 3 + 0 = 3, and
    // the last code is 65535 + 65535 = 131070, the largest value with 16 leading zeros.
    const Bytes codes = bitsOf("1 010 011 00100 0000000000000000 1 1111111111111111", false);
    media::BitReader reader(codes);
    EXPECT_EQ(media::readExpGolomb(reader), 0U);
    EXPECT_EQ(media::readExpGolomb(reader), 1U);
    EXPECT_EQ(media::readExpGolomb(reader), 2U);
    EXPECT_EQ(media::readExpGolomb(reader), 3U);
    EXPECT_EQ(media::readExpGolomb(reader), 131070U);
    // Seventeen leading zeros are one more than the reader accepts.
    const Bytes oversized = bitsOf("00000000000000000 1");
    media::BitReader tooLong(oversized);
    EXPECT_EQ(errorOf([&] { media::readExpGolomb(tooLong); }), "oversized SPS value");
    // Seven zeros and the 1 use up the byte, so the seven value bits that must follow are absent.
    const Bytes cut = bitsOf("00000001", false);
    media::BitReader truncated(cut);
    EXPECT_EQ(errorOf([&] { media::readExpGolomb(truncated); }), "truncated SPS");
}

TEST(AvcSpsFormatTest, ReadsChromaFormatAndBitDepths)
{
    struct Case {
        const char* name;
        Bytes sps;
        bool valid;
        int chroma;
        int luma;
        int chromaDepth;
    };
    // The bits after the level are the sps id, the chroma format, a separate-planes flag for
    // format 3 alone, then both depths minus 8. "1 00100 0 011 011" reads as id 0, format 3, flag
    // 0, and 2 + 8 = 10 bits twice. In the last row 0001000 is 7, a luma depth of 15, above the 14
    // that H.264 allows.
    const Case cases[] = {
        {"main profile stops early", raw({0x67, 77, 0, 40, 0xFF}), true, 1, 8, 8},
        {"high 4:4:4 at 10 bits", raw({0x67, 244, 0, 51}) + bitsOf("1 00100 0 011 011"), true, 3, 10, 10},
        {"high 4:2:0", raw({0x67, 100, 0, 51}) + bitsOf("1 010 1 1"), true, 1, 8, 8},
        {"high 4:2:2 at 9 bits", raw({0x27, 122, 0, 51}) + bitsOf("011 011 010 010"), true, 2, 9, 9},
        {"not an SPS", raw({0x68, 244, 0, 51, 0xFF}), false, 1, 8, 8},
        {"too short", raw({0x67, 100, 0}), false, 1, 8, 8},
        {"chroma format 4", raw({0x67, 100, 0, 51}) + bitsOf("1 00101"), false, 1, 8, 8},
        {"depth out of range", raw({0x67, 100, 0, 51}) + bitsOf("1 010 0001000 1"), false, 1, 8, 8},
    };
    for (const Case& c : cases) {
        const media::AvcSpsFormat format = media::parseAvcSpsFormat(c.sps);
        EXPECT_EQ(format.valid, c.valid) << c.name;
        // The other fields are compared for valid results alone; the numbers in the refused rows
        // are fillers.
        if (c.valid) {
            EXPECT_EQ(format.chromaFormat, c.chroma) << c.name;
            EXPECT_EQ(format.lumaBitDepth, c.luma) << c.name;
            EXPECT_EQ(format.chromaBitDepth, c.chromaDepth) << c.name;
        }
    }
}

TEST(AvcSpsFormatTest, EmulationPreventionBytesAreDropped)
{
    // An sps id with 16 leading zeros: read with the escape byte in place it would look like 22.
    Bytes rbsp = bitsOf("0000000000000000 1 0000000000000000 00100 0 011 010");
    ASSERT_EQ(rbsp[0] | rbsp[1], 0);
    // The encoder's rule is that two zero bytes are followed by 03 when the next byte could be
    // mistaken for a start code. Removing it gives back id 65535, format 3, flag 0 and depths 2
    // and 1 above 8.
    rbsp.insert(rbsp.begin() + 2, 0x03);
    const media::AvcSpsFormat format = media::parseAvcSpsFormat(raw({0x67, 244, 0, 51}) + rbsp);
    EXPECT_TRUE(format.valid);
    EXPECT_EQ(format.chromaFormat, 3);
    EXPECT_EQ(format.lumaBitDepth, 10);
    EXPECT_EQ(format.chromaBitDepth, 9);
}

TEST(AvcSpsFormatTest, TruncatedFieldsEscape)
{
    // Four bytes are enough to pass the length check that rejects the "too short" row above, so
    // reading the sps id throws instead. In the next line the padding zeros supply the planes flag
    // and one bit of the luma depth, and then the data ends.
    EXPECT_EQ(errorOf([] { media::parseAvcSpsFormat(raw({0x67, 100, 0, 51})); }), "truncated SPS");
    EXPECT_EQ(errorOf([] { media::parseAvcSpsFormat(raw({0x67, 244, 0, 51}) + bitsOf("1 00100", false)); }), "truncated SPS");
}

TEST(AvccToAnnexBTest, ConvertsLengthPrefixesToStartCodes)
{
    EXPECT_EQ(media::avccToAnnexB(raw({0, 0, 0, 2, 0xAA, 0xBB}), 4), raw({0, 0, 0, 1, 0xAA, 0xBB}));
    EXPECT_EQ(media::avccToAnnexB(raw({1, 0xAA, 2, 0xBB, 0xCC}), 1), raw({0, 0, 0, 1, 0xAA, 0, 0, 0, 1, 0xBB, 0xCC}));
    EXPECT_EQ(media::avccToAnnexB(raw({0, 1, 0xAA}), 2), raw({0, 0, 0, 1, 0xAA}));
    EXPECT_EQ(media::avccToAnnexB(raw({0, 0, 1, 0xAA}), 3), raw({0, 0, 0, 1, 0xAA}));
    EXPECT_TRUE(media::avccToAnnexB({}, 4).empty());
    struct Case {
        Bytes sample;
        unsigned lengthSize;
        const char* error;
    };
    // A zero length and a length past the end give the same error; leftover bytes too few for a
    // length field give another. For the length 0xFFFFFFFF, a 32-bit sum with the 4 prefix bytes
    // would wrap to 3 and seem to fit.
    const Case cases[] = {
        {raw({0, 0, 0, 0}), 4, "invalid AVCC NAL length"},
        {raw({0, 0, 0, 3, 0xAA, 0xBB}), 4, "invalid AVCC NAL length"},
        {raw({0, 0, 0, 1, 0xAA, 0, 0}), 4, "truncated AVCC NAL length"},
        {raw({0xFF, 0xFF, 0xFF, 0xFF, 0xAA}), 4, "invalid AVCC NAL length"},
        {raw({0, 0, 0, 1, 0xAA}), 0, "AVCC length field must be 1..4 bytes"},
        {raw({0, 0, 0, 1, 0xAA}), 5, "AVCC length field must be 1..4 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { media::avccToAnnexB(c.sample, c.lengthSize); }), c.error);
    }
    // The rows above compare text; this one fixes the exception type for a bad length size.
    EXPECT_THROW(media::avccToAnnexB(raw({1}), 0), std::invalid_argument);
}

} // namespace
