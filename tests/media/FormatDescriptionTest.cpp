/*
 * Builds CoreMedia format descriptions byte by byte and checks what parseFormatDescription reads
 * from them. The small builders nest: a codec record goes into a datv chunk, that into two
 * dictionaries, and the result into the extn chunk of a video description. The tests then cover
 * accepted AVC and HEVC records, records that are rejected or skipped, codecs whose extensions
 * stay unread, audio, and the exact error text for malformed input. Four-character codes appear
 * reversed in the text payloads, as little-endian numbers lie on the wire, so "1cva" is avc1.
 */
#include "support/ErrorText.h"
#include "support/WireBytes.h"
#include "sim/phone_stream/PhoneWire.h"
#include "media/FormatDescription.h"

#include <gtest/gtest.h>

#include <bit>
#include <stdexcept>

namespace {

using namespace tavrin::test;
using sim::wireChunk;

// id 0, 4:4:4, no separate planes, both depths 10: bits 1 00100 0 011 011, then the stop bit.
const Bytes kSps444 = raw({0x67, 244, 0, 51, 0x90, 0xDC});
// The low five bits of 0x68 are 8, the H.264 unit type of a picture parameter set.
const Bytes kPps = raw({0x68, 0xEE, 0x3C, 0x80});

// Lays out an AVC configuration record: version, profile, compatibility, level, then two bytes
// whose upper bits are reserved ones. The length size sits in the low two bits of the first, so 1
// gives 0xFD and means 2-byte lengths; the set count sits in the low five bits of the second, so
// one set gives 0xE1.
Bytes avcRecord(std::uint8_t lengthSizeMinusOne, const std::vector<Bytes>& sps, const std::vector<Bytes>& pps)
{
    Bytes record = raw({1, 244, 0, 51, 0xFC | lengthSizeMinusOne, 0xE0 | static_cast<int>(sps.size())});
    for (const Bytes& unit : sps) {
        // Each set is preceded by its length as 16 bits, high byte first: six bytes of kSps444
        // give 00 06.
        record = record + raw({static_cast<int>(unit.size() >> 8), static_cast<int>(unit.size() & 0xFF)}) + unit;
    }
    // Unlike the sequence set count, this count fills its whole byte.
    record.push_back(static_cast<std::uint8_t>(pps.size()));
    for (const Bytes& unit : pps) {
        record = record + raw({static_cast<int>(unit.size() >> 8), static_cast<int>(unit.size() & 0xFF)}) + unit;
    }
    return record;
}

// Lays out an HEVC configuration record: 22 fixed bytes, the number of arrays, then the arrays.
// Chroma and the depths minus 8 go into the low bits of bytes 16 to 18, and the low two bits of
// 0x0F announce 4-byte lengths. The array count must match what is appended below, hence 4 or 3.
Bytes hevcRecord(int chroma, int lumaMinus8, int chromaMinus8, bool withPps)
{
    Bytes record = raw({1, 0x02, 0x20, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 150, 0xF0, 0, 0xFC, 0xFC | chroma, 0xF8 | lumaMinus8,
                        0xF8 | chromaMinus8, 0, 0, 0x0F, withPps ? 4 : 3});
    // One array with a single unit: type, 16-bit unit count, 16-bit length. The high length byte
    // is fixed at 0, so a unit must stay under 256 bytes.
    const auto array = [](int type, const Bytes& unit) {
        return raw({type, 0, 1, 0, static_cast<int>(unit.size())}) + unit;
    };
    // Types 32 and 33 are the video and sequence sets. Type 39 is an SEI unit, placed before the
    // picture set so that the reader has to step over an array it does not collect.
    record = record + array(32, raw({0x40, 0x01, 0x0C})) + array(33, raw({0x42, 0x01, 0x01})) + array(39, raw({0x4E, 0x01}));
    if (withPps) {
        record = record + array(34, raw({0x44, 0x01, 0xC1}));
    }
    return record;
}

// Emits the chunks in the order the parser expects; after is appended behind the extensions to
// test what may follow them.
Bytes videoDescription(std::string_view wireCodec, const Bytes& extensions, const Bytes& after = {})
{
    return wireChunk("mdia", text("ediv")) + wireChunk("vdim", le32(1170) + le32(2532)) + wireChunk("codc", text(wireCodec)) +
           wireChunk("extn", extensions) + after;
}

Bytes atoms(std::string_view key, const Bytes& record)
{
    const Bytes inner = sim::wireDictionary({sim::wireEntry(sim::wireStringKey(key), wireChunk("datv", record))});
    return sim::wireDictionary({sim::wireEntry(sim::wireStringKey("SampleDescriptionExtensionAtoms"), inner)});
}

TEST(FormatDescriptionTest, AvcRecordFillsTheDecoderFields)
{
    const Bytes record = avcRecord(1, {kSps444}, {kPps});
    const media::FormatDescription format = media::parseFormatDescription(videoDescription("1cva", atoms("avcC", record)));
    EXPECT_TRUE(format.isVideo());
    EXPECT_EQ(format.codec(), media::VideoCodec::H264);
    EXPECT_EQ(format.width, 1170U);
    EXPECT_EQ(format.height, 2532U);
    // The record says 1, meaning 2 bytes. This differs from the default of 4, so it proves the
    // value was read.
    EXPECT_EQ(format.nalLengthSize, 2);
    EXPECT_EQ(format.sequenceParameterSets, std::vector<Bytes>{kSps444});
    EXPECT_EQ(format.pictureParameterSets, std::vector<Bytes>{kPps});
    EXPECT_EQ(format.decoderConfigurationRecord, record);
    // The record built here ends after its picture sets and has no chroma or depth fields of its
    // own, so these three values come from the bits of the sequence set.
    EXPECT_EQ(format.chromaFormat, 3);
    EXPECT_EQ(format.lumaBitDepth, 10);
    EXPECT_EQ(format.chromaBitDepth, 10);
    EXPECT_EQ(format.color, media::ColorDescription{});
}

TEST(FormatDescriptionTest, AvcScanSkipsCandidatesThatDoNotParse)
{
    struct Case {
        const char* name;
        Bytes extensions;
        std::size_t spsCount;
        int nalLengthSize;
    };
    const Bytes good = avcRecord(3, {kSps444}, {kPps});
    // The length size shows how far a rejected candidate got: version 0 leaves the default 4,
    // while records that fail later, in their parameter sets, have already set it to 2. A failed
    // candidate does not end the scan, and a datv chunk is found even when one stray byte shifts
    // it off alignment.
    const Case cases[] = {
        {"no datv", sim::wireDictionary({}), 0, 4},
        {"version 0", wireChunk("datv", Bytes{0} + Bytes(good.begin() + 1, good.end())), 0, 4},
        {"no pps, length size kept", wireChunk("datv", avcRecord(1, {kSps444}, {})), 0, 2},
        {"empty sps", wireChunk("datv", avcRecord(1, {Bytes{}}, {kPps})), 0, 2},
        {"no pps count byte", wireChunk("datv", raw({1, 100, 0, 30, 0xFD, 0xE1, 0, 1, 0x67})), 0, 2},
        {"bad then good", wireChunk("datv", raw({1, 2, 3, 4, 0xFC, 0xE0, 0})) + wireChunk("datv", good), 1, 4},
        {"record cut short", wireChunk("datv", Bytes(good.begin(), good.end() - 1)), 0, 4},
        {"unaligned code found anyway", raw({0x55}) + wireChunk("datv", good), 1, 4},
    };
    for (const Case& c : cases) {
        const media::FormatDescription format = media::parseFormatDescription(videoDescription("1cva", c.extensions));
        EXPECT_EQ(format.sequenceParameterSets.size(), c.spsCount) << c.name;
        // An accepted record here holds one set of each kind and a rejected one leaves none, so
        // one expected count serves both lists.
        EXPECT_EQ(format.pictureParameterSets.size(), c.spsCount) << c.name;
        EXPECT_EQ(format.nalLengthSize, c.nalLengthSize) << c.name;
        // A rejected record must not leave its bytes behind, and the format keeps its defaults of
        // 4:2:0 and 8 bits.
        if (c.spsCount == 0) {
            EXPECT_TRUE(format.decoderConfigurationRecord.empty()) << c.name;
            EXPECT_EQ(format.chromaFormat, 1) << c.name;
            EXPECT_EQ(format.lumaBitDepth, 8) << c.name;
        }
    }
}

TEST(FormatDescriptionTest, HevcRecordFillsTheDecoderFields)
{
    const Bytes record = hevcRecord(1, 2, 2, true);
    // The extra 0xEE lies inside the datv chunk, so the reader has to find the record's end by
    // walking its arrays rather than take the chunk's length.
    const media::FormatDescription format =
        media::parseFormatDescription(videoDescription("1cvh", atoms("hvcC", record + raw({0xEE}))));
    EXPECT_EQ(format.codec(), media::VideoCodec::Hevc);
    EXPECT_EQ(format.videoParameterSets, std::vector<Bytes>{raw({0x40, 0x01, 0x0C})});
    EXPECT_EQ(format.sequenceParameterSets, std::vector<Bytes>{raw({0x42, 0x01, 0x01})});
    EXPECT_EQ(format.pictureParameterSets, std::vector<Bytes>{raw({0x44, 0x01, 0xC1})});
    EXPECT_EQ(format.decoderConfigurationRecord, record) << "the record ends with its last array";
    EXPECT_EQ(format.nalLengthSize, 4);
    EXPECT_EQ(format.chromaFormat, 1);
    EXPECT_EQ(format.lumaBitDepth, 10);
    EXPECT_EQ(format.chromaBitDepth, 10);

    // This record claims 4:4:4 but has no picture set. Chroma staying at 1 below shows that its
    // header was not applied before the rejection.
    const media::FormatDescription noPps =
        media::parseFormatDescription(videoDescription("1veh", atoms("hvcC", hevcRecord(3, 0, 0, false))));
    EXPECT_EQ(noPps.codec(), media::VideoCodec::Hevc);
    EXPECT_TRUE(noPps.sequenceParameterSets.empty());
    EXPECT_EQ(noPps.chromaFormat, 1) << "a rejected record changes nothing";
    EXPECT_EQ(noPps.nalLengthSize, 4);
}

TEST(FormatDescriptionTest, OtherCodecsKeepTheirExtensionsUnread)
{
    // A valid AVC record under a foreign codec: the bytes are kept raw and no parameter sets are
    // taken from them.
    const Bytes extensions = atoms("avcC", avcRecord(1, {kSps444}, {kPps}));
    const media::FormatDescription format = media::parseFormatDescription(videoDescription("dcpa", extensions));
    EXPECT_EQ(format.codec(), media::VideoCodec::Unknown);
    EXPECT_EQ(format.extensions, extensions);
    EXPECT_TRUE(format.sequenceParameterSets.empty());
    EXPECT_EQ(media::parseFormatDescription(videoDescription("3cva", extensions)).codec(), media::VideoCodec::H264);
}

TEST(FormatDescriptionTest, AudioDescriptionCarriesItsStreamFormat)
{
    // The 64-bit rate and eight 32-bit fields make the 40 bytes required. The values agree with
    // each other: 2 channels of 16 bits are 4 bytes per frame, and one frame per packet gives 4
    // bytes per packet.
    const Bytes asbd = le64(std::bit_cast<std::uint64_t>(48000.0)) + text("mcpl") + le32(12) + le32(4) + le32(1) + le32(4) + le32(2) + le32(16) + le32(0);
    const media::FormatDescription format = media::parseFormatDescription(wireChunk("mdia", text("nuos")) + wireChunk("asbd", asbd));
    EXPECT_FALSE(format.isVideo());
    ASSERT_TRUE(format.audioDescription);
    EXPECT_EQ(format.audioDescription->sampleRate, 48000.0);
    EXPECT_EQ(format.width, 0U);
}

TEST(FormatDescriptionTest, MalformedDescriptionsFailWithTheirText)
{
    const Bytes extensions = sim::wireDictionary({});
    struct Case {
        const char* name;
        Bytes description;
        const char* error;
    };
    // Each case is valid up to the chunk it breaks, so the text shows which check stopped it. Zero
    // dimensions from le64(0) pass at this stage. The last case announces 64 bytes where 8 remain
    // and fails on the length, before the chunk is missed as absent.
    const Case cases[] = {
        {"empty", Bytes{}, "invalid CoreMedia media-type chunk"},
        {"long mdia", wireChunk("mdia", text("ediv") + le32(0)), "invalid CoreMedia media-type chunk"},
        {"not mdia", wireChunk("aidm", text("ediv")), "invalid CoreMedia media-type chunk"},
        {"unknown medium", wireChunk("mdia", text("txet")), "unsupported CoreMedia media type"},
        {"audio without asbd", wireChunk("mdia", text("nuos")), "missing asbd audio format"},
        {"audio with short asbd", wireChunk("mdia", text("nuos")) + wireChunk("asbd", Bytes(39, 0)), "AudioStreamBasicDescription requires 40 bytes"},
        {"no vdim", wireChunk("mdia", text("ediv")) + wireChunk("codc", text("1cva")), "missing video dimensions"},
        {"short vdim", wireChunk("mdia", text("ediv")) + wireChunk("vdim", le32(1)), "missing video dimensions"},
        {"long codc", wireChunk("mdia", text("ediv")) + wireChunk("vdim", le64(0)) + wireChunk("codc", le64(0)), "missing video codec"},
        {"no extn", wireChunk("mdia", text("ediv")) + wireChunk("vdim", le64(0)) + wireChunk("codc", text("1cva")), "missing video extensions"},
        {"fifth chunk", videoDescription("1cva", extensions, wireChunk("xtra", Bytes{})), "trailing bytes in CoreMedia format description"},
        {"trailing garbage", videoDescription("1cva", extensions, raw({1, 2, 3})), "trailing bytes in CoreMedia format description"},
        {"chunk beyond the end", wireChunk("mdia", text("ediv")) + le32(64) + text("midv"), "invalid CoreMedia chunk length"},
    };
    for (const Case& c : cases) {
        // The whole message is compared, so rewording an error in the parser means changing this
        // table too.
        EXPECT_EQ(errorOf([&] { media::parseFormatDescription(c.description); }), c.error) << c.name;
    }
}

} // namespace
