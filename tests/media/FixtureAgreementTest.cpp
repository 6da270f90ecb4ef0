// The CoreMedia readers against an independent judge: Debian's ffprobe and ffmpeg, on streams
// made by real encoders and carried by the simulated phone.
#include "sim/phone_stream/LoopbackStreamDriver.h"
#include "sim/phone_stream/SimulatedStreamPhone.h"
#include "sim/phone_stream/VideoFixture.h"
#include "media/AvccToAnnexB.h"
#include "support/ManualClock.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

// Used twice over: as the phone's frame limit and as the count expected back, first in samples
// received, later in frames ffprobe reads from the rebuilt stream.
constexpr std::size_t kFrames = 8;

// Falls back to the bare name when the lookup finds nothing, so a missing tool is not reported
// here but left to the launch of the child program.
std::string program(std::string_view name)
{
    const std::optional<std::filesystem::path> found = tavrin::test::findProgram(name);
    return found ? found->string() : std::string(name);
}

// Turns ffprobe's key=value lines into a map. The exit code check is not fatal, so after a failed
// run the map may lack fields: a lookup with [] then gives an empty string, while at() throws.
std::map<std::string, std::string> probe(const std::vector<std::string>& extra, const std::string& path)
{
    std::vector<std::string> arguments{program("ffprobe"), "-v", "error", "-select_streams", "v:0"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // noprint_wrappers drops the section marker lines, which leaves plain key=value text to split.
    arguments.insert(arguments.end(), {"-of", "default=noprint_wrappers=1", path});
    const tavrin::test::ChildResult result = tavrin::test::runChildProgram(arguments);
    EXPECT_EQ(result.exitCode, 0) << path << ": " << result.output;
    std::map<std::string, std::string> fields;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first equals sign, so a value that contains another one stays whole.
        if (const auto equals = line.find('='); equals != std::string::npos) {
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return fields;
}

// chroma uses the chroma_format_idc numbering, where 1 is 4:2:0 and 3 is 4:4:4; depth is in bits
// per sample.
struct PixelFormat {
    int chroma;
    int depth;
};

PixelFormat pixelFormatOf(const std::string& name)
{
    static const std::map<std::string, PixelFormat> known{
        {"yuv420p", {1, 8}}, {"yuv444p", {3, 8}}, {"yuv420p10le", {1, 10}}, {"yuv444p10le", {3, 10}}};
    const auto found = known.find(name);
    // An unlisted name yields -1, which is no valid chroma format or depth, so the comparisons
    // fail instead of passing on a default.
    return found == known.end() ? PixelFormat{-1, -1} : found->second;
}

// Profile names as ffprobe prints them, by the profile_idc of the configuration record.
std::string profileName(bool hevc, int profileIdc)
{
    // The codecs number their profiles separately, hence two tables: 100 is High in H.264, while
    // HEVC counts 1, 2, 4.
    static const std::map<int, std::string> avc{{66, "Constrained Baseline"}, {77, "Main"}, {100, "High"}, {244, "High 4:4:4 Predictive"}};
    static const std::map<int, std::string> hevcProfiles{{1, "Main"}, {2, "Main 10"}, {4, "Rext"}};
    const auto& names = hevc ? hevcProfiles : avc;
    const auto found = names.find(profileIdc);
    return found == names.end() ? "unknown" : found->second;
}

class FixtureAgreementTest : public testing::TestWithParam<std::string> {};

TEST_P(FixtureAgreementTest, FormatAndAnnexBAgreeWithFfprobe)
{
    const sim::VideoFixture fixture = sim::VideoFixture::load(GetParam());
    const bool hevc = std::string_view(fixture.info.codec) == "hvc1";
    sim::StreamPhoneOptions options;
    options.video = &fixture;
    options.frameLimit = kFrames;
    sim::SimulatedStreamPhone phone(options);
    tavrin::test::ManualClock clock;
    capture::QuickTimeSessionConfig config;
    config.audio = true;
    capture::QuickTimeSession session(config, clock);
    sim::LoopbackStreamDriver driver(phone, session);
    phone.start();
    driver.run();
    const std::vector<media::SampleBuffer> samples = driver.videoSamples();
    // Fatal, as is the check after it: the format is dereferenced next, and a short run would make
    // the later frame count meaningless.
    ASSERT_EQ(samples.size(), kFrames);
    ASSERT_TRUE(session.videoFormat());
    const media::FormatDescription& format = *session.videoFormat();

    const std::string original = sim::videoFixturePath(GetParam() + ".mp4");
    auto expected = probe({"-show_entries", "stream=codec_name,profile,level,width,height,pix_fmt"}, original);
    const PixelFormat pixels = pixelFormatOf(expected["pix_fmt"]);
    EXPECT_EQ(format.width, std::stoul(expected["width"]));
    EXPECT_EQ(format.height, std::stoul(expected["height"]));
    EXPECT_EQ(format.chromaFormat, pixels.chroma);
    EXPECT_EQ(format.lumaBitDepth, pixels.depth);
    EXPECT_EQ(format.chromaBitDepth, pixels.depth);
    const std::vector<std::uint8_t>& record = format.decoderConfigurationRecord;
    // Guards the fixed offsets read below. More than 22 bytes covers the 23-byte HEVC header; more
    // than 6 covers the AVC header up to its first parameter set.
    ASSERT_GT(record.size(), hevc ? 22U : 6U);
    // In HEVC the profile shares its byte with the profile space and tier bits, so the low five
    // bits are masked out; AVC gives it a whole byte.
    EXPECT_EQ(profileName(hevc, hevc ? (record[1] & 0x1F) : record[1]), expected["profile"]);
    // Both sides hold the codec's raw level number: HEVC stores 30 times the level, so 150 is
    // level 5, and AVC ten times, so 51 is level 5.1.
    EXPECT_EQ(std::to_string(hevc ? record[12] : record[3]), expected["level"]);
    EXPECT_EQ(format.nalLengthSize, 4);

    // The parameter sets and the samples in start-code form make a stream ffmpeg decodes whole.
    std::vector<std::uint8_t> annexB;
    const auto appendUnit = [&annexB](const std::vector<std::uint8_t>& unit) {
        annexB.insert(annexB.end(), {0, 0, 0, 1});
        annexB.insert(annexB.end(), unit.begin(), unit.end());
    };
    // The order matters: a sequence set refers to a video set and a picture set to a sequence set,
    // and the decoder needs them before the first slice.
    for (const auto* sets : {&format.videoParameterSets, &format.sequenceParameterSets, &format.pictureParameterSets}) {
        for (const auto& unit : *sets) {
            appendUnit(unit);
        }
    }
    for (const media::SampleBuffer& sample : samples) {
        const std::vector<std::uint8_t> units = media::avccToAnnexB(sample.sampleData, format.nalLengthSize);
        annexB.insert(annexB.end(), units.begin(), units.end());
    }
    const tavrin::test::TempDir folder;
    const std::string path = (folder / (GetParam() + (hevc ? ".hevc" : ".h264"))).string();
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // ffprobe opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(annexB.data()), static_cast<std::streamsize>(annexB.size()));
    // A raw stream stores no frame count, so count_frames makes ffprobe decode it and fill
    // nb_read_frames.
    const auto produced = probe({"-count_frames", "-show_entries", "stream=codec_name,profile,width,height,pix_fmt,nb_read_frames"}, path);
    EXPECT_EQ(produced.at("codec_name"), expected["codec_name"]);
    EXPECT_EQ(produced.at("profile"), expected["profile"]);
    EXPECT_EQ(produced.at("width"), expected["width"]);
    EXPECT_EQ(produced.at("height"), expected["height"]);
    EXPECT_EQ(produced.at("pix_fmt"), expected["pix_fmt"]);
    EXPECT_EQ(produced.at("nb_read_frames"), std::to_string(kFrames));
    // The null output decodes and discards the pictures. With messages limited to errors, any
    // output is itself a failure, which the last check catches even when the exit code is 0.
    const auto decode = tavrin::test::runChildProgram({program("ffmpeg"), "-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0) << "ffmpeg found errors decoding " << path;
    EXPECT_EQ(decode.output, "") << "ffmpeg reported: " << decode.output;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureAgreementTest,
                         testing::Values("h264_high_1170x2532", "h264_high444_1170x2532", "hevc_main_2048x2732",
                                         "hevc_main10_2048x2732"));

} // namespace
