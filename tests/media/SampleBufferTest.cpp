/*
 * Builds serialized sample buffers byte by byte and checks what the parsers read from them, or the
 * error text they give for malformed ones. The helpers nest from the inside out: time records and
 * attachment entries go into chunks, sampleBuffer puts the magic before the chunks, and the
 * envelope test wraps the result in a packet header. Tags spelled out with text stand reversed, as
 * they lie on the wire, while wireChunk takes them in reading order.
 */
#include "support/ErrorText.h"
#include "support/WireBytes.h"
#include "sim/phone_stream/PhoneWire.h"
#include "capture/MediaEnvelope.h"
#include "media/SampleAttachments.h"
#include "media/SampleBuffer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace tavrin::test;
using sim::wireChunk;

// Writes the 24 bytes of a CMTime: value, timescale, flags with only the valid bit set, and epoch
// 0. The time in seconds is value / timescale.
Bytes timeRecord(std::int64_t value, std::int32_t timescale)
{
    return le64(static_cast<std::uint64_t>(value)) + le32(static_cast<std::uint32_t>(timescale)) + le32(1) + le64(0);
}

Bytes sampleBuffer(const Bytes& chunks)
{
    return text("fubs") + chunks;
}

// An attachment under index key 29, the key from which the parser takes the orientation.
Bytes orientationEntry(std::uint32_t value)
{
    return sim::wireEntry(sim::wireIndexKey(29), sim::wireInt32(static_cast<std::int32_t>(value)));
}

TEST(MediaEnvelopeTest, FindsTheSampleBufferOrSaysWhatIsWrong)
{
    const Bytes buffer = sampleBuffer(wireChunk("sdat", text("ab")));
    // The length field counts its own 4 bytes as well as the buffer, hence 4 + size.
    const Bytes good = text("nysa") + le64(0x42) + text("!tae") + le32(static_cast<std::uint32_t>(4 + buffer.size())) + buffer;
    const capture::MediaEnvelope envelope = capture::parseMediaEnvelope(good);
    EXPECT_FALSE(envelope.isVideo);
    EXPECT_EQ(envelope.clockId, 0x42U);
    EXPECT_EQ(Bytes(envelope.sampleBuffer.begin(), envelope.sampleBuffer.end()), buffer);
    struct Case {
        Bytes body;
        const char* error;
    };
    // The header takes 20 bytes and the magic 4 more, so 23 is one byte short. For a body of just
    // the magic the right length is 4 + 4 = 8, which 7 and 9 miss by one on either side.
    const Case cases[] = {
        {Bytes(23, 0), "media packet is shorter than FEED/EAT envelope"},
        {text("cnys") + le64(0) + text("deef") + le32(8) + text("fubs"), "media packet is not ASYN"},
        {text("nysa") + le64(0) + text("deen") + le32(8) + text("fubs"), "ASYN packet is not FEED or EAT!"},
        {text("nysa") + le64(0) + text("deef") + le32(9) + text("fubs"), "invalid serialized CMSampleBuffer length"},
        {text("nysa") + le64(0) + text("deef") + le32(7) + text("fubs"), "invalid serialized CMSampleBuffer length"},
        {text("nysa") + le64(0) + text("deef") + le32(0xFFFFFFFF) + text("fubs"), "invalid serialized CMSampleBuffer length"},
        {text("nysa") + le64(0) + text("deef") + le32(8) + text("xxxx"), "missing sbuf magic in CMSampleBuffer envelope"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { capture::parseMediaEnvelope(c.body); }), c.error);
    }
}

TEST(SampleBufferTest, ReadsEveryChunk)
{
    // Three records make one timing, in the order duration, presentation time, decode time.
    const Bytes timing = timeRecord(1, 60) + timeRecord(5, 60) + timeRecord(4, 60);
    // Repeated chunks are not all treated alike: the second "stia" adds a timing, while the second
    // "sdat" replaces the first. The sizes 3 + 3 fit the 6 bytes of the later data. The content of
    // "sary" has no effect on the result.
    const Bytes buffer = sampleBuffer(wireChunk("opts", timeRecord(900, 600)) + wireChunk("stia", timing) +
                                      wireChunk("stia", timing) + wireChunk("sdat", text("old")) +
                                      wireChunk("sdat", text("abcdef")) + wireChunk("nsmp", le32(2)) +
                                      wireChunk("ssiz", le32(3) + le32(3)) + wireChunk("satt", orientationEntry(3)) +
                                      wireChunk("sary", text("anything")));
    const media::SampleBuffer sample = media::parseSampleBuffer(buffer);
    ASSERT_TRUE(sample.presentationTime);
    // 900 / 600 is 1.5, which a double holds exactly, so plain equality works.
    EXPECT_EQ(sample.presentationTime->seconds(), 1.5);
    // Has to be an ASSERT, because the next lines index timings[1].
    ASSERT_EQ(sample.timings.size(), 2U);
    EXPECT_EQ(sample.timings[1].presentationTimeStamp.value, 5);
    EXPECT_EQ(sample.timings[1].decodeTimeStamp.value, 4);
    EXPECT_EQ(sample.sampleData, text("abcdef"));
    EXPECT_EQ(sample.sampleCount, 2U);
    EXPECT_EQ(sample.sampleSizes, (std::vector<std::uint32_t>{3, 3}));
    EXPECT_EQ(sample.orientation, 3U);
    EXPECT_FALSE(sample.formatDescription);
}

TEST(SampleBufferTest, MalformedBuffersFailWithTheirText)
{
    struct Case {
        const char* name;
        Bytes buffer;
        const char* error;
    };
    // Many entries miss a rule by a single byte: 7 of the 8 header bytes, 23 of 24 for a time, 71
    // of 72 for a timing, 299 against 3 * 100 for the payload. Errors from the nested format
    // description and attachments must come out with their own text.
    const Case cases[] = {
        {"no magic", text("fub"), "serialized CMSampleBuffer does not begin with sbuf"},
        {"wrong magic", text("xxxx"), "serialized CMSampleBuffer does not begin with sbuf"},
        {"truncated header", sampleBuffer(raw({9, 0, 0, 0, 't', 'a', 'd'})), "truncated CoreMedia chunk header"},
        {"length below 8", sampleBuffer(le32(7) + text("tads")), "invalid CoreMedia chunk length"},
        {"length beyond", sampleBuffer(le32(20) + text("tads") + text("abc")), "invalid CoreMedia chunk length"},
        {"unknown chunk", sampleBuffer(wireChunk("abcd", text(""))), "unknown CMSampleBuffer chunk: abcd"},
        {"short opts", sampleBuffer(wireChunk("opts", Bytes(23, 0))), "CMTime requires 24 bytes"},
        {"ragged stia", sampleBuffer(wireChunk("stia", Bytes(71, 0))), "invalid sample timing array length"},
        {"long nsmp", sampleBuffer(wireChunk("nsmp", le64(1))), "invalid sample-count chunk"},
        {"ragged ssiz", sampleBuffer(wireChunk("ssiz", Bytes(6, 0))), "invalid sample-size array"},
        {"count against sizes", sampleBuffer(wireChunk("nsmp", le32(3)) + wireChunk("ssiz", le32(1) + le32(1))),
         "CMSampleBuffer sample count does not match size array"},
        {"uniform size against payload", sampleBuffer(wireChunk("nsmp", le32(3)) + wireChunk("ssiz", le32(100)) + wireChunk("sdat", Bytes(299, 0))),
         "CMSampleBuffer uniform sample size does not match payload"},
        {"bad format description", sampleBuffer(wireChunk("fdsc", wireChunk("mdia", text("txet")))), "unsupported CoreMedia media type"},
        {"bad attachment", sampleBuffer(wireChunk("satt", wireChunk("keyv", Bytes(7, 0)))), "truncated CoreMedia chunk header"},
    };
    for (const Case& c : cases) {
        // The whole text is compared, so a reworded message needs the same change in this table.
        EXPECT_EQ(errorOf([&] { media::parseSampleBuffer(c.buffer); }), c.error) << c.name;
    }
}

TEST(SampleBufferTest, SizeChecksApplyOnlyWithASampleCount)
{
    struct Case {
        const char* name;
        Bytes chunks;
        bool accepted;
    };
    // A lone size stands for every sample, so 3 samples of 100 need 300 bytes. That product is not
    // checked when there is no data or just one sample: count 1 and size 100 pass with 5 bytes.
    // Sizes split over two chunks as 2 + 1 pass for count 3, so the comparison has to wait until
    // all chunks are read; the last case drops the second chunk and fails.
    const Case cases[] = {
        {"uniform size", wireChunk("nsmp", le32(3)) + wireChunk("ssiz", le32(100)) + wireChunk("sdat", Bytes(300, 0)), true},
        {"one size per sample", wireChunk("nsmp", le32(3)) + wireChunk("ssiz", le32(1) + le32(2) + le32(3)), true},
        {"uniform size and no data", wireChunk("nsmp", le32(3)) + wireChunk("ssiz", le32(100)), true},
        {"count 0 skips the checks", wireChunk("nsmp", le32(0)) + wireChunk("ssiz", le32(1) + le32(2)) + wireChunk("sdat", Bytes(5, 0)), true},
        {"single sample of other size", wireChunk("nsmp", le32(1)) + wireChunk("ssiz", le32(100)) + wireChunk("sdat", Bytes(5, 0)), true},
        {"sizes appended across chunks", wireChunk("nsmp", le32(3)) + wireChunk("ssiz", le32(1) + le32(2)) + wireChunk("ssiz", le32(3)), true},
        {"two sizes for three", wireChunk("nsmp", le32(3)) + wireChunk("ssiz", le32(1) + le32(2)), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { media::parseSampleBuffer(sampleBuffer(c.chunks)); }) == "no error", c.accepted) << c.name;
    }
}

TEST(SampleAttachmentsTest, TakesOnlyAWellFormedOrientation)
{
    struct Case {
        const char* name;
        Bytes attachments;
        std::optional<std::uint32_t> orientation;
    };
    // These entries are framed correctly but differ from an orientation in one respect each: value
    // type, index or kind of key. They must yield no value rather than an error.
    const Bytes floatValue = sim::wireEntry(sim::wireIndexKey(29), sim::wireFloat64(3.0));
    const Bytes otherIndex = sim::wireEntry(sim::wireIndexKey(28), sim::wireInt32(3));
    const Bytes stringKey = sim::wireEntry(sim::wireStringKey("29"), sim::wireInt32(3));
    // The value is whole, but one stray byte follows it inside the entry, and that is enough to
    // ignore it.
    const Bytes trailing = wireChunk("keyv", sim::wireIndexKey(29) + sim::wireInt32(3) + raw({0}));
    const Case cases[] = {
        {"orientation", orientationEntry(6), 6},
        {"out of range", orientationEntry(8), std::nullopt},
        {"a float", floatValue, std::nullopt},
        {"another index", otherIndex, std::nullopt},
        {"a string key", stringKey, std::nullopt},
        {"value does not fill the entry", trailing, std::nullopt},
        {"other chunks are skipped", wireChunk("dict", text("x")) + stringKey + orientationEntry(2), 2},
        {"the last one counts", orientationEntry(2) + orientationEntry(5), 5},
        {"none", Bytes{}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(media::parseSampleAttachments(c.attachments), c.orientation) << c.name;
    }
    // Broken framing is an error, unlike an unusable entry. Here the inner chunk claims 30 bytes
    // where 8 are left; in the next check 2 bytes follow the key, too few for an 8-byte header.
    EXPECT_EQ(errorOf([] { media::parseSampleAttachments(wireChunk("keyv", le32(30) + text("kxdi"))); }), "invalid CoreMedia chunk length");
    EXPECT_EQ(errorOf([] { media::parseSampleAttachments(wireChunk("keyv", sim::wireIndexKey(29) + raw({1, 2}))); }),
              "truncated CoreMedia chunk header");
    // A later "satt" replaces an earlier one, also with nothing.
    const Bytes twice = sampleBuffer(wireChunk("satt", orientationEntry(3)) + wireChunk("satt", Bytes{}));
    EXPECT_FALSE(media::parseSampleBuffer(twice).orientation);
}

} // namespace
