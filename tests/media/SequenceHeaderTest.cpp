/*
 * Checks keyframe detection in length-prefixed samples, the building of a start-code parameter-set
 * header, and the environment switch for frame reordering. The first two tests build their input
 * with formatOf and need no decoder. The last one changes a process-wide variable, so it sets or
 * clears it before each call and clears it at the end.
 */
#include "media/FrameReordering.h"
#include "media/SequenceHeader.h"
#include "platform/environment.h"

#include <gtest/gtest.h>

namespace {

// Fills the media type, codec and length size and leaves the rest at its defaults, so a caller
// starts without parameter sets.
media::FormatDescription formatOf(uint32_t codecType, uint8_t lengthSize = 4)
{
    media::FormatDescription format;
    format.mediaType = 0x76696465;
    format.codecType = codecType;
    format.nalLengthSize = lengthSize;
    return format;
}

constexpr uint32_t avc1 = 0x61766331;
constexpr uint32_t hvc1 = 0x68766331;

TEST(SampleKeyframe, ByNalUnitType)
{
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* name;
        uint32_t codec;
        uint8_t lengthSize;
        Bytes sample;
        bool keyframe;
    };
    // H.264 keeps the NAL type in the low five bits: 0x65 & 0x1F = 5, an IDR slice. HEVC keeps it
    // in the six bits above the lowest: 0x2A >> 1 = 21 and 0x26 >> 1 = 19 count as keyframes, 0x2C
    // >> 1 = 22 does not.
    const Case cases[] = {
        {"h264 idr", avc1, 4, {0, 0, 0, 2, 0x65, 0x88}, true},
        {"h264 sei then idr", avc1, 4, {0, 0, 0, 1, 0x06, 0, 0, 0, 1, 0x65}, true},
        {"h264 non-idr slice", avc1, 4, {0, 0, 0, 1, 0x41}, false},
        {"h264 zero length", avc1, 4, {0, 0, 0, 0}, false},
        {"h264 length past the end", avc1, 4, {0, 0, 0, 5, 0x65}, false},
        {"h264 truncated length", avc1, 4, {0, 0, 0, 1, 0x41, 0, 0}, false},
        {"h264 two-byte lengths", avc1, 2, {0, 1, 0x65}, true},
        {"length size 0", avc1, 0, {0x65}, false},
        {"length size 5", avc1, 5, {0, 0, 0, 0, 1, 0x65}, false},
        {"empty", avc1, 4, {}, false},
        {"hevc cra", hvc1, 4, {0, 0, 0, 2, 0x2A, 0x01}, true},
        {"hevc idr_w_radl", hvc1, 4, {0, 0, 0, 2, 0x26, 0x01}, true},
        {"hevc type 22", hvc1, 4, {0, 0, 0, 2, 0x2C, 0x01}, false},
        {"hevc trail", hvc1, 4, {0, 0, 0, 2, 0x02, 0x01}, false},
        {"unknown codec", 0x61626364, 4, {0, 0, 0, 1, 0x65}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(media::sampleContainsKeyframe(formatOf(c.codec, c.lengthSize), c.sample), c.keyframe) << c.name;
}

TEST(SequenceHeader, ParameterSetsInOrderBehindStartCodes)
{
    auto format = formatOf(hvc1);
    EXPECT_TRUE(media::buildSequenceHeader(format).empty());
    // The sets are stored bare; the four-byte start codes come from the builder.
    format.videoParameterSets = {{0x40, 1}};
    format.sequenceParameterSets = {{0x42, 2}};
    format.pictureParameterSets = {{0x44, 3}, {0x44, 4}};
    const std::vector<uint8_t> expected{0, 0, 0, 1, 0x40, 1, 0, 0, 0, 1, 0x42, 2,
                                        0, 0, 0, 1, 0x44, 3, 0, 0, 0, 1, 0x44, 4};
    EXPECT_EQ(media::buildSequenceHeader(format), expected);
}

TEST(FrameReordering, OnlyShortValuesStartingWithOneOrYesAllowIt)
{
    // Length matters as well as the first letter: "y234567" has seven characters and passes,
    // "y2345678" has eight and does not.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"1", true},       {"yes", true},      {"Y", true},        {"0", false},
        {"no", false},         {"", false},       {"y234567", true},  {"y2345678", false}, {"Yesterday", false}};
    for (const auto& [value, allowed] : cases) {
        if (value)
            platform::env::set("TAVRIN_ALLOW_FRAME_REORDERING", *value);
        else
            platform::env::unset("TAVRIN_ALLOW_FRAME_REORDERING");
        EXPECT_EQ(media::frameReorderingAllowed(), allowed) << value.value_or("(unset)");
    }
    platform::env::unset("TAVRIN_ALLOW_FRAME_REORDERING");
}

} // namespace
