/*
 * Decodes fixture files and compares the visible pixels with those of a separate ffmpeg decode of
 * the same file, matched by picture index. A second group hands the decoder a catalog of
 * fault-injecting candidates and checks which one ends up selected, which samples are lost on the
 * way and which error reaches the caller. The candidates wrap their activity in shared records,
 * which the tests read afterwards. In every successful path configure comes before decode, and the
 * decoder is not drained at the end.
 */
#include "DecoderFixture.h"
#include "FaultInjectingCandidate.h"
#include "FrameComparison.h"
#include "support/TempDir.h"

#include "media/FrameGeometry.h"
#include "media/VideoDecoder.h"
#include "platform/environment.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using media::DecoderAcceleration;
using media::DecoderPolicy;
using media::VideoCodec;
using tavrin::test::CandidateRecord;
using tavrin::test::DecoderFixture;
using tavrin::test::DecoderFixtureFile;
using tavrin::test::Fault;
using tavrin::test::FaultPlan;
using tavrin::test::FakeDecoderCatalog;
using tavrin::test::faultInjectingCandidate;

constexpr int64_t frameDuration = 333333;

const DecoderFixtureFile h264High{"h264_high_176x144.h264", VideoCodec::H264, 176, 144, 1, 8};
const DecoderFixtureFile hevcMain{"hevc_main_176x144.hevc", VideoCodec::Hevc, 176, 144, 1, 8};
const DecoderFixtureFile hevcMain10{"hevc_main10_176x144.hevc", VideoCodec::Hevc, 176, 144, 1, 10};

// Feeds the samples from first onwards and gathers whatever comes out. Timestamps follow the
// sample's index in the whole fixture, so starting at 5 gives 5 * 333333 = 1666665 for the first
// one. A sample may yield no frame, so the result can be shorter than the input.
std::vector<media::DecodedFrame> decodeAll(media::VideoDecoder& decoder, const DecoderFixture& fixture,
                                           size_t first = 0)
{
    std::vector<media::DecodedFrame> frames;
    for (size_t i = first; i < fixture.samples.size(); ++i)
        for (auto& frame : decoder.decode(fixture.samples[i], int64_t(i) * frameDuration, frameDuration))
            frames.push_back(std::move(frame));
    return frames;
}

// ffmpegFormat and pixelFormat must describe the same memory layout, because the two outputs are
// compared byte for byte.
struct ReferenceCase {
    DecoderFixtureFile described;
    const char* ffmpegFormat;
    media::PixelFormat pixelFormat;
};

class DecodesLikeFfmpeg : public testing::TestWithParam<ReferenceCase> {};

TEST_P(DecodesLikeFfmpeg, VisiblePixelsEqualAnIndependentDecodeByteForByte)
{
    const auto& param = GetParam();
    const auto fixture = tavrin::test::loadDecoderFixture(param.described);
    // Samples, frames and reference pictures are matched by index below, so a wrong count has to
    // stop the test before any indexing.
    ASSERT_EQ(fixture.samples.size(), 12u);
    tavrin::test::TempDir work;
    // One NV12 picture of 176 × 144 takes 176 * 144 * 3 / 2 = 38016 bytes. P010 stores two bytes
    // per component and takes twice that, 76032.
    const auto pictureBytes = *media::frameByteSize(param.described.width, param.described.height, param.pixelFormat);
    const auto reference = tavrin::test::referenceDecode(fixture.path, param.ffmpegFormat, pictureBytes, work.path());
    ASSERT_EQ(reference.size(), fixture.samples.size());

    media::VideoDecoder decoder(DecoderPolicy::Auto);
    decoder.configure(fixture.format, 60, 1);
    EXPECT_EQ(decoder.selectedName(), fmt::format("libavcodec {} decoder", param.described.codec == VideoCodec::Hevc ? "hevc" : "h264"));
    EXPECT_EQ(decoder.actualAcceleration(), DecoderAcceleration::Software); // no GPU on this machine

    // Without reordering every sample gives its picture at once.
    for (size_t i = 0; i < fixture.samples.size(); ++i) {
        // The index doubles as the timestamp, so a frame that came out one call late would fail
        // the timestamp check as well as the pixel check.
        auto frames = decoder.decode(fixture.samples[i], int64_t(i) * frameDuration, frameDuration);
        ASSERT_EQ(frames.size(), 1u) << "sample " << i;
        const auto& frame = frames[0];
        EXPECT_EQ(frame.width, param.described.width);
        EXPECT_EQ(frame.height, param.described.height);
        EXPECT_EQ(frame.pixelFormat, param.pixelFormat);
        EXPECT_EQ(frame.timestamp, int64_t(i) * frameDuration);
        EXPECT_EQ(frame.arrivalTime, 0u);
        EXPECT_FALSE(frame.sharedTexture);
        EXPECT_GT(frame.stride, 0);
        EXPECT_EQ(frame.color.range, media::ColorRange::Limited);
        EXPECT_EQ(frame.color.matrix, media::YcbcrMatrix::Bt601); // below 720 lines, unspecified in the stream
        // Rows may be padded up to the stride, while the reference holds tightly packed rows, so
        // the frame is packed before the comparison.
        EXPECT_EQ(tavrin::test::firstDifference(tavrin::test::packedVisiblePixels(frame), reference[i]), "")
            << "picture " << i;
    }
}

// 8-bit pictures keep the decoder's own luma plane: frames held past later decodes and past the
// decoder itself must still show what was decoded, not a picture the decoder reused the memory for.
TEST_P(DecodesLikeFfmpeg, FramesKeptPastTheDecoderStayAsDecoded)
{
    const auto& param = GetParam();
    const auto fixture = tavrin::test::loadDecoderFixture(param.described);
    tavrin::test::TempDir work;
    const auto pictureBytes = *media::frameByteSize(param.described.width, param.described.height, param.pixelFormat);
    const auto reference = tavrin::test::referenceDecode(fixture.path, param.ffmpegFormat, pictureBytes, work.path());

    // Declared outside the inner block so that the frames outlive the decoder, which is destroyed
    // at the closing brace before any pixel is compared.
    std::vector<media::DecodedFrame> frames;
    {
        media::VideoDecoder decoder(DecoderPolicy::Auto);
        decoder.configure(fixture.format, 60, 1);
        frames = decodeAll(decoder, fixture);
    }
    ASSERT_EQ(frames.size(), reference.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        // The two formats own their pixels differently. An NV12 frame leaves bytes empty and keeps
        // the memory alive through held.owner; a P010 frame carries its own bytes and has no
        // owner. Code that reads bytes directly would find nothing in an NV12 frame.
        const bool eightBit = param.pixelFormat == media::PixelFormat::Nv12;
        EXPECT_EQ(frames[i].bytes.empty(), eightBit) << "picture " << i;
        EXPECT_EQ(frames[i].held.owner != nullptr, eightBit) << "picture " << i;
        EXPECT_EQ(tavrin::test::firstDifference(tavrin::test::packedVisiblePixels(frames[i]), reference[i]), "")
            << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DecodesLikeFfmpeg,
                         testing::Values(ReferenceCase{h264High, "nv12", media::PixelFormat::Nv12},
                                         ReferenceCase{hevcMain, "nv12", media::PixelFormat::Nv12},
                                         ReferenceCase{hevcMain10, "p010le", media::PixelFormat::P010}),
                         [](const testing::TestParamInfo<ReferenceCase>& param) {
                             // Test names in GoogleTest may hold only letters, digits and
                             // underscores, so the name is cut at the dot:
                             // "h264_high_176x144.h264" becomes "h264_high_176x144".
                             auto name = param.param.described.file.substr(0, param.param.described.file.find('.'));
                             return name;
                         });

// A 4:4:4 stream comes out with half-size interleaved chroma. The test checks the luma as an exact
// copy and recomputes each chroma value from the reference planes. The selected decoder is a
// software one even though the policy prefers hardware.
TEST(VideoDecoder, HighFourFourFourGoesThroughTheRuntimeLoadedDecoder)
{
    // Odd width and height make the last chroma column and row cover a single luma column and row,
    // which is where the averaging has its edge case.
    const DecoderFixtureFile described{"h264_high444_177x145.h264", VideoCodec::H264, 177, 145, 3, 8};
    const auto fixture = tavrin::test::loadDecoderFixture(described);
    tavrin::test::TempDir work;
    // The reference has three planes of equal size: 177 * 145 = 25665 bytes each, 76995 bytes for
    // a picture.
    const size_t plane = size_t(described.width) * described.height;
    const auto reference = tavrin::test::referenceDecode(fixture.path, "yuv444p", 3 * plane, work.path());

    media::VideoDecoder decoder(DecoderPolicy::HardwarePreferred);
    decoder.configure(fixture.format, 60, 1);
    EXPECT_EQ(decoder.selectedName(), "FFmpeg H264 High 4:4:4 decoder");
    EXPECT_EQ(decoder.actualAcceleration(), DecoderAcceleration::Software);

    const auto frames = decodeAll(decoder, fixture);
    ASSERT_EQ(frames.size(), reference.size());
    for (size_t n = 0; n < frames.size(); ++n) {
        const auto& frame = frames[n];
        const auto& yuv = reference[n];
        ASSERT_EQ(frame.stride, 192); // 177 rounded up to a multiple of 32
        // 145 luma rows are followed by 73 chroma rows, half of 145 rounded up: 218 * 192 = 41856
        // bytes.
        ASSERT_EQ(frame.bytes.size(), size_t(145 + 73) * 192);
        EXPECT_EQ(frame.color.range, media::ColorRange::Limited);
        for (uint32_t y = 0; y < described.height; ++y)
            for (uint32_t x = 0; x < described.width; ++x)
                ASSERT_EQ(frame.bytes[y * 192 + x], yuv[y * described.width + x]) << "luma " << x << "," << y;
        // The rounded 2 × 2 mean of ffmpeg's own 4:4:4 chroma, the last odd column and row
        // averaged with themselves.
        const auto at = [&](size_t planeIndex, uint32_t x, uint32_t y) {
            // Plane 0 is luma, 1 and 2 are the chroma planes. The reference rows have no padding,
            // so the row step is the width of 177 and not the frame's stride of 192.
            return unsigned(yuv[planeIndex * plane + size_t(y) * described.width + x]);
        };
        for (uint32_t y = 0; y < described.height; y += 2)
            for (uint32_t x = 0; x < described.width; x += 2) {
                // Clamping repeats the edge: at x = 176 the neighbour 177 lies outside the
                // picture, so x1 stays 176. In the same way y = 144 gives y1 = 144.
                const uint32_t x1 = std::min(x + 1, described.width - 1), y1 = std::min(y + 1, described.height - 1);
                for (size_t c = 0; c < 2; ++c) {
                    // Adding 2 before the shift rounds to nearest: 100, 101, 101 and 101 add up to
                    // 403, and (403 + 2) >> 2 = 101, where 403 >> 2 would give 100.
                    const unsigned mean = (at(1 + c, x, y) + at(1 + c, x1, y) + at(1 + c, x, y1) + at(1 + c, x1, y1) + 2) >> 2;
                    // The two chroma components alternate within a row. As x is even, x + c puts
                    // the first on even bytes and the second on odd ones; the last pair, at 176
                    // and 177, still fits into the stride.
                    ASSERT_EQ(frame.bytes[size_t(145 + y / 2) * 192 + x + c], mean) << "chroma " << x << "," << y;
                }
            }
    }
}

// Each case spoils one property of an otherwise valid setup, so a refusal can be traced to that
// property. All of them must give the same exception and text.
TEST(VideoDecoder, RefusesFormatsItCannotDecode)
{
    const auto valid = tavrin::test::loadDecoderFixture(h264High).format;
    struct Case {
        const char* name;
        media::FormatDescription format;
        // The frame rate as a fraction. Zero is refused on either side, not just as the divisor.
        uint32_t numerator, denominator;
    };
    auto audio = valid;
    audio.mediaType = 0x736F756E; // "soun"
    auto unknownCodec = valid;
    unknownCodec.codecType = 0x61626364;
    auto noWidth = valid;
    noWidth.width = 0;
    auto tooTall = valid;
    tooTall.height = 8193;
    const std::vector<Case> cases{{"audio", audio, 60, 1},         {"codec", unknownCodec, 60, 1},
                                  {"width 0", noWidth, 60, 1},     {"height 8193", tooTall, 60, 1},
                                  {"rate 0/1", valid, 0, 1},       {"rate 60/0", valid, 60, 0}};
    for (const auto& c : cases) {
        media::VideoDecoder decoder(DecoderPolicy::Auto);
        try {
            decoder.configure(c.format, c.numerator, c.denominator);
            // Reached when configure did not throw. The failure is recorded without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "invalid AVC/HEVC format description or dimensions") << c.name;
        }
        // A refused configure must leave the decoder unconfigured. std::invalid_argument derives
        // from std::logic_error, so this check would accept either type; the exact text for an
        // unconfigured decoder is checked in the next test.
        EXPECT_THROW(decoder.decode(std::vector<uint8_t>{0, 0, 0, 1, 0x65}, 0, 0), std::logic_error) << c.name;
    }
}

TEST(VideoDecoder, DecodeBeforeConfigureIsALogicError)
{
    media::VideoDecoder decoder(DecoderPolicy::Auto);
    try {
        decoder.decode(std::vector<uint8_t>{0, 0, 0, 1, 0x65}, 0, 0);
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "video decoder is not configured");
    }
}

TEST(VideoDecoder, FourFourFourAtTenBitsIsRefused)
{
    // The stream behind this description is 8-bit 4:2:0; only the description is changed. That is
    // enough, since the refusal comes from configure, before any sample is seen.
    auto format = tavrin::test::loadDecoderFixture(h264High).format;
    format.chromaFormat = 3;
    format.lumaBitDepth = 10;
    format.chromaBitDepth = 10;
    media::VideoDecoder decoder(DecoderPolicy::Auto);
    // The inner catch compares the text and throws again, because the outer macro has to see the
    // exception to check its type.
    EXPECT_THROW(
        {
            try {
                decoder.configure(format, 60, 1);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "bundled H.264 decoder unavailable or invalid dimensions");
                throw;
            }
        },
        std::runtime_error);
    // A failed configure leaves no decoder name behind that a caller could take for an active one.
    EXPECT_EQ(decoder.selectedName(), "");
}

// Shared setup for the fallback tests. GoogleTest builds a new object for each test, so the
// catalog starts empty and the records start unused. The records are held by shared pointer, so
// they can still be read after the decoder has moved on from the candidate that wrote to them.
class DecoderFallback : public testing::Test {
protected:
    DecoderFixture fixture = tavrin::test::loadDecoderFixture(h264High);
    std::shared_ptr<FakeDecoderCatalog> catalog = std::make_shared<FakeDecoderCatalog>();
    std::shared_ptr<CandidateRecord> first = std::make_shared<CandidateRecord>();
    std::shared_ptr<CandidateRecord> second = std::make_shared<CandidateRecord>();

    // Runs the whole reference decode on each call, so a loop should keep the result, as the
    // keyframe test does with expected.
    std::vector<std::vector<uint8_t>> reference()
    {
        tavrin::test::TempDir work;
        return tavrin::test::referenceDecode(fixture.path, "nv12", *media::nv12FrameSize(176, 144), work.path());
    }
};

TEST_F(DecoderFallback, ACandidateThatFailsToActivateIsSkipped)
{
    // The fault gives its kind, the sample it applies to and the error text. The last argument
    // marks a GPU candidate, which is what actualAcceleration reports once it is selected.
    catalog->hardware.push_back(faultInjectingCandidate("gpu", {Fault::FailActivation, 0, "no device"}, first, true));
    catalog->software.push_back(faultInjectingCandidate("cpu", {}, second));
    media::VideoDecoder decoder(DecoderPolicy::Auto, catalog);
    decoder.configure(fixture.format, 60, 1);
    // A failed attempt counts as an activation too: the GPU candidate was tried once and then
    // left.
    EXPECT_EQ(first->activations, 1u);
    EXPECT_EQ(decoder.selectedName(), "cpu");
    EXPECT_EQ(decoder.actualAcceleration(), DecoderAcceleration::Software);
    EXPECT_EQ(decodeAll(decoder, fixture).size(), fixture.samples.size());
}

// The error lists the candidates in the order they were tried, hardware first, each as name and
// reason, joined by semicolons.
TEST_F(DecoderFallback, WhenEveryCandidateFailsTheErrorNamesEachWithItsReason)
{
    catalog->hardware.push_back(faultInjectingCandidate("gpu", {Fault::FailActivation, 0, "no device"}, first, true));
    catalog->software.push_back(faultInjectingCandidate("cpu", {Fault::FailActivation, 0, "no memory"}, second));
    media::VideoDecoder decoder(DecoderPolicy::Auto, catalog);
    try {
        decoder.configure(fixture.format, 60, 1);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no compatible libavcodec decoder: gpu: no device; cpu: no memory");
    }
    // With no candidate active the decoder counts as unconfigured, so decode reports misuse and
    // not a stream error.
    EXPECT_THROW(decoder.decode(fixture.samples[0], 0, 0), std::logic_error);
}

// The GPU candidate takes samples 0 and 1 and fails on 2. That picture depends on earlier ones the
// next decoder has not seen, so samples 2, 3 and 4 give no frames and no error. Sample 5 is a
// keyframe and starts the CPU candidate.
TEST_F(DecoderFallback, AFailureOnAPictureThatIsNotAKeyframeWaitsForTheNextKeyframe)
{
    // The test depends on where the fixture has its keyframes. If the file were replaced by one
    // with other positions, these checks would stop the test before it gave misleading results.
    ASSERT_FALSE(fixture.keyframes[2]);
    ASSERT_TRUE(fixture.keyframes[5]);
    catalog->hardware.push_back(faultInjectingCandidate("gpu", {Fault::FailOnSample, 2, "lost"}, first, true));
    catalog->software.push_back(faultInjectingCandidate("cpu", {}, second));
    media::VideoDecoder decoder(DecoderPolicy::Auto, catalog);
    decoder.configure(fixture.format, 60, 1);
    EXPECT_EQ(decoder.actualAcceleration(), DecoderAcceleration::Hardware);
    const auto expected = reference();
    for (size_t i = 0; i < fixture.samples.size(); ++i) {
        const auto frames = decoder.decode(fixture.samples[i], int64_t(i), frameDuration);
        if (i >= 2 && i < 5) {
            EXPECT_TRUE(frames.empty()) << i;
            continue;
        }
        ASSERT_EQ(frames.size(), 1u) << i;
        // The expected picture is still found by sample index, since the dropped samples are
        // skipped and do not shift the later ones.
        EXPECT_EQ(tavrin::test::firstDifference(tavrin::test::packedVisiblePixels(frames[0]), expected[i]), "") << i;
    }
    EXPECT_EQ(decoder.selectedName(), "cpu");
    EXPECT_EQ(decoder.actualAcceleration(), DecoderAcceleration::Software);
    // The new decoder saw nothing before the keyframe, and got the parameter sets with it.
    ASSERT_EQ(second->inputs.size(), 7u);
    // The second record starts at sample 5 and runs to 11, which makes 7 inputs.
    EXPECT_TRUE(second->keyframes[0]);
}

// A keyframe needs no earlier picture, so the failed sample can go straight to the next candidate
// and the caller gets its frame without a gap.
TEST_F(DecoderFallback, AFailureOnAKeyframeIsDecodedAgainByTheNextCandidateInTheSameCall)
{
    catalog->hardware.push_back(faultInjectingCandidate("gpu", {Fault::FailOnSample, 0, "lost"}, first, true));
    catalog->software.push_back(faultInjectingCandidate("cpu", {}, second));
    media::VideoDecoder decoder(DecoderPolicy::Auto, catalog);
    decoder.configure(fixture.format, 60, 1);
    const auto frames = decoder.decode(fixture.samples[0], 0, frameDuration);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(tavrin::test::firstDifference(tavrin::test::packedVisiblePixels(frames[0]), reference()[0]), "");
    EXPECT_EQ(decoder.selectedName(), "cpu");
}

// Silence is treated as a failure even though the candidate raises no error. Replacement then
// follows the same keyframe rule as a failed sample.
TEST_F(DecoderFallback, ADecoderThatNeverOutputsIsReplaced)
{
    catalog->hardware.push_back(faultInjectingCandidate("silent", {Fault::NeverOutputs}, first, true));
    catalog->software.push_back(faultInjectingCandidate("cpu", {}, second));
    media::VideoDecoder decoder(DecoderPolicy::Auto, catalog);
    decoder.configure(fixture.format, 60, 1);
    const auto frames = decodeAll(decoder, fixture);
    EXPECT_EQ(decoder.selectedName(), "cpu");
    // The third input without a picture is the point at which the candidate is given up.
    EXPECT_EQ(first->inputs.size(), 3u);
    // Samples 0..2 went to the silent decoder; 2 is no keyframe, so output resumes at 5.
    EXPECT_EQ(frames.size(), fixture.samples.size() - 5);
}

// When no candidate is left to take over, the candidate's own message reaches the caller
// unchanged, without the list of names that configure would give.
TEST_F(DecoderFallback, AFailureOfTheLastCandidatePassesOut)
{
    catalog->software.push_back(faultInjectingCandidate("cpu", {Fault::FailOnSample, 1, "broken stream"}, second));
    media::VideoDecoder decoder(DecoderPolicy::Auto, catalog);
    decoder.configure(fixture.format, 60, 1);
    decoder.decode(fixture.samples[0], 0, frameDuration);
    try {
        decoder.decode(fixture.samples[1], 1, frameDuration);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "broken stream");
    }
}

// Runs the same catalog under the three policies. Auto and HardwarePreferred both give the GPU
// candidate first with the CPU one behind it; SoftwareCompatible leaves the GPU candidate out of
// the list altogether.
TEST_F(DecoderFallback, SoftwareCompatibleNeverTriesAGpuDecoder)
{
    catalog->hardware.push_back(faultInjectingCandidate("gpu", {}, first, true));
    catalog->software.push_back(faultInjectingCandidate("cpu", {}, second));
    for (auto policy : {DecoderPolicy::Auto, DecoderPolicy::HardwarePreferred, DecoderPolicy::SoftwareCompatible}) {
        media::VideoDecoder decoder(policy, catalog);
        // Building the list activates nothing: it happens here before configure, and the
        // activation count at the end covers just the configure calls.
        const auto list = decoder.buildCandidates(VideoCodec::H264, policy);
        std::vector<std::string> names;
        for (const auto& candidate : list)
            names.push_back(candidate.name);
        if (policy == DecoderPolicy::SoftwareCompatible) {
            EXPECT_THAT(names, testing::ElementsAre("cpu"));
        } else {
            EXPECT_THAT(names, testing::ElementsAre("gpu", "cpu"));
        }
        decoder.configure(fixture.format, 60, 1);
        EXPECT_EQ(decoder.selectedName(), policy == DecoderPolicy::SoftwareCompatible ? "cpu" : "gpu");
        EXPECT_EQ(decoder.actualAcceleration(), policy == DecoderPolicy::SoftwareCompatible
                                                    ? DecoderAcceleration::Software
                                                    : DecoderAcceleration::Hardware);
    }
    // The record is shared by the three decoders: one activation under Auto, one under
    // HardwarePreferred, none under SoftwareCompatible.
    EXPECT_EQ(first->activations, 2u);
}

// Being in the software list is not enough under this policy. A candidate whose dxvaRequested flag
// is set is passed over before activation, hence the count of 0, and the next one is used.
TEST_F(DecoderFallback, ASoftwareCandidateAskingForAGpuIsRejectedUnderSoftwareCompatible)
{
    auto asking = faultInjectingCandidate("cpu+vaapi", {}, first);
    // Has to be set before the candidate is moved into the catalog on the next line.
    asking.dxvaRequested = true;
    catalog->software.push_back(std::move(asking));
    catalog->software.push_back(faultInjectingCandidate("cpu", {}, second));
    media::VideoDecoder decoder(DecoderPolicy::SoftwareCompatible, catalog);
    decoder.configure(fixture.format, 60, 1);
    EXPECT_EQ(first->activations, 0u);
    EXPECT_EQ(decoder.selectedName(), "cpu");
}

TEST_F(DecoderFallback, TheFirstInputAfterActivationCarriesTheParameterSets)
{
    catalog->software.push_back(faultInjectingCandidate("cpu", {}, second));
    media::VideoDecoder decoder(DecoderPolicy::Auto, catalog);
    decoder.configure(fixture.format, 60, 1);
    decoder.decode(fixture.samples[0], 0, 0);
    decoder.decode(fixture.samples[1], 1, 5);
    ASSERT_EQ(second->inputs.size(), 2u);
    // Builds the expected prefix by hand: start code, sequence parameter set, start code, picture
    // parameter set. H.264 has no video parameter set, so nothing comes before these.
    std::vector<uint8_t> header{0, 0, 0, 1};
    header.insert(header.end(), fixture.format.sequenceParameterSets[0].begin(),
                  fixture.format.sequenceParameterSets[0].end());
    header.insert(header.end(), {0, 0, 0, 1});
    header.insert(header.end(), fixture.format.pictureParameterSets[0].begin(),
                  fixture.format.pictureParameterSets[0].end());
    // Strictly greater, because the sample itself must follow the header. This also keeps the
    // comparison below within the input.
    ASSERT_GT(second->inputs[0].size(), header.size());
    EXPECT_TRUE(std::equal(header.begin(), header.end(), second->inputs[0].begin()));
    EXPECT_EQ(second->inputs[1].size(), fixture.samples[1].size()); // 4-byte lengths became start codes
    EXPECT_EQ((second->inputs[1][4] & 0x1F), 1);                    // a slice, no parameter set
    EXPECT_THAT(second->durations, testing::ElementsAre(1, 5));     // a duration of 0 goes in as 1
}

// The first case declares a NAL of length 0, the second declares 9 bytes with 1 left. The third
// has a valid one-byte NAL followed by 2 bytes, too few for another 4-byte length. One decoder
// serves all cases, so a refused sample must not use up its only candidate, or the next case would
// report a different error.
TEST_F(DecoderFallback, MalformedLengthPrefixesFailTheSample)
{
    catalog->software.push_back(faultInjectingCandidate("cpu", {}, second));
    media::VideoDecoder decoder(DecoderPolicy::Auto, catalog);
    decoder.configure(fixture.format, 60, 1);
    const std::vector<std::pair<std::vector<uint8_t>, const char*>> cases{
        {{0, 0, 0, 0, 0x65}, "invalid length-prefixed video NAL size"},
        {{0, 0, 0, 9, 0x65}, "invalid length-prefixed video NAL size"},
        {{0, 0, 0, 1, 0x65, 0, 0}, "truncated length-prefixed video NAL header"}};
    for (const auto& [sample, text] : cases) {
        try {
            decoder.decode(sample, 0, 0);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), text);
        }
    }
    // The prefixes are checked before anything is handed on, so the candidate receives no part of
    // a broken sample, not even the valid NAL in the third case.
    EXPECT_TRUE(second->inputs.empty());
}

// With B-frames the decoding order differs from the display order. The reference is in display
// order, so frames are compared by their position in the output and not by the sample that
// produced them.
TEST(VideoDecoder, ReorderingAllowedGivesPicturesInPresentationOrder)
{
    const DecoderFixtureFile described{"h264_high_bframes_176x144.h264", VideoCodec::H264, 176, 144, 1, 8};
    const auto fixture = tavrin::test::loadDecoderFixture(described);
    tavrin::test::TempDir work;
    const auto reference = tavrin::test::referenceDecode(fixture.path, "nv12", *media::nv12FrameSize(176, 144), work.path());
    platform::env::set("TAVRIN_ALLOW_FRAME_REORDERING", "yes");
    media::VideoDecoder decoder(DecoderPolicy::Auto);
    decoder.configure(fixture.format, 60, 1);
    // Cleared before the first decode, so the test passes only if the choice was already made
    // during configure. It also keeps the setting away from later tests.
    platform::env::unset("TAVRIN_ALLOW_FRAME_REORDERING");
    std::vector<media::DecodedFrame> frames;
    for (size_t i = 0; i < fixture.samples.size(); ++i)
        for (auto& frame : decoder.decode(fixture.samples[i], int64_t(i), frameDuration))
            frames.push_back(std::move(frame));
    // Pictures still held for reordering stay inside: the decoder is never drained.
    ASSERT_GE(frames.size(), fixture.samples.size() - 4);
    for (size_t n = 0; n < frames.size(); ++n)
        EXPECT_EQ(tavrin::test::firstDifference(tavrin::test::packedVisiblePixels(frames[n]), reference[n]), "") << n;
}

} // namespace
