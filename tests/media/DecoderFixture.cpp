/*
 * Turns an Annex B file into what a decoder session receives: a format description with parameter
 * sets, and length-prefixed samples with keyframe flags. loadDecoderFixture reads the file, splits
 * it at the start codes and sorts the units by NAL type. referenceDecode has ffmpeg decode the
 * same file to raw pictures, cut into equal pieces for comparison. Failures to read, run or divide
 * the output are thrown as runtime_error.
 */
#include "DecoderFixture.h"

#include "support/ChildProgram.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tavrin::test {
namespace {

// Binary mode keeps the bytes as they are. An empty file gives an empty vector, not an error.
std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// NAL unit payloads of an Annex B stream, start codes removed.
std::vector<std::vector<uint8_t>> splitAnnexB(const std::vector<uint8_t>& stream)
{
    // Holds the offset just after each start code. Writing the bound as i + 3 avoids an unsigned
    // underflow for streams shorter than 3 bytes.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    std::vector<std::vector<uint8_t>> units;
    for (size_t n = 0; n < starts.size(); ++n) {
        // The unit ends where the next 00 00 01 begins. Zeros before that point belong to a
        // four-byte start code or to padding, since a NAL unit does not end in a zero byte. In 00
        // 00 00 01 67 AA 00 00 00 01 68 the starts are 4 and 10, the first end is 7, and trimming
        // one zero leaves 67 AA.
        size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : stream.size();
        while (end > starts[n] && stream[end - 1] == 0)
            --end;
        units.emplace_back(stream.begin() + ptrdiff_t(starts[n]), stream.begin() + ptrdiff_t(end));
    }
    return units;
}

// Writes the length in four big-endian bytes, which must match the nalLengthSize of 4 set in
// loadDecoderFixture. A unit of 300 bytes gets the prefix 00 00 01 2C.
void appendLengthPrefixed(std::vector<uint8_t>& sample, const std::vector<uint8_t>& unit)
{
    const auto size = uint32_t(unit.size());
    sample.insert(sample.end(), {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
    sample.insert(sample.end(), unit.begin(), unit.end());
}

} // namespace

std::filesystem::path decoderFixturePath(const std::string& file)
{
    return std::filesystem::path(TAVRIN_MEDIA_FIXTURE_DIR) / file;
}

// Size, chroma format and bit depth are taken from the caller's description and are not read from
// the stream, so a fixture entry has to state them correctly. One bit depth serves for both luma
// and chroma.
DecoderFixture loadDecoderFixture(const DecoderFixtureFile& described)
{
    DecoderFixture fixture;
    fixture.path = decoderFixturePath(described.file);
    auto& format = fixture.format;
    format.mediaType = 0x76696465; // "vide"
    format.codecType = described.codec == media::VideoCodec::Hevc ? 0x68766331 : 0x61766331; // "hvc1" / "avc1"
    format.width = described.width;
    format.height = described.height;
    format.nalLengthSize = 4;
    format.chromaFormat = described.chromaFormat;
    format.lumaBitDepth = described.bitDepth;
    format.chromaBitDepth = described.bitDepth;

    const bool hevc = described.codec == media::VideoCodec::Hevc;
    // Collects units until a picture arrives, so SEI and similar units go into the sample of the
    // picture that follows them. Units after the last picture are dropped.
    std::vector<uint8_t> pending;
    bool pendingKeyframe = false;
    for (const auto& unit : splitAnnexB(readFile(fixture.path))) {
        if (unit.empty())
            continue;
        // HEVC keeps the type in bits 1 to 6 of the first byte, H.264 in the low five: 0x40 gives
        // 32 (VPS) and 0x67 gives 7 (SPS).
        const unsigned type = hevc ? (unit[0] >> 1) & 0x3F : unit[0] & 0x1F;
        // Streams may repeat their parameter sets before later keyframes; the first of each kind
        // is kept and the rest are left out of the samples.
        const auto keepFirst = [&](std::vector<std::vector<uint8_t>>& sets) {
            if (sets.empty())
                sets.push_back(unit);
        };
        if (hevc ? type == 32 : false) {
            keepFirst(format.videoParameterSets);
        } else if (hevc ? type == 33 : type == 7) {
            keepFirst(format.sequenceParameterSets);
        } else if (hevc ? type == 34 : type == 8) {
            keepFirst(format.pictureParameterSets);
        } else if (hevc ? type == 35 : type == 9) {
            // access unit delimiters are not part of a phone's samples
        } else {
            appendLengthPrefixed(pending, unit);
            const bool picture = hevc ? type < 32 : type >= 1 && type <= 5;
            // HEVC types 16 to 21 are the random access pictures, and H.264 type 5 is the IDR
            // slice.
            pendingKeyframe = pendingKeyframe || (hevc ? type >= 16 && type <= 21 : type == 5);
            // A slice unit closes the sample at once, so fixtures must have one slice per picture.
            // A picture in two slices would become two samples.
            if (picture) {
                fixture.samples.push_back(std::move(pending));
                fixture.keyframes.push_back(pendingKeyframe);
                // A moved-from vector has an unspecified content, so it is cleared before the next
                // unit is appended.
                pending.clear();
                pendingKeyframe = false;
            }
        }
    }
    return fixture;
}

// A missing ffmpeg throws, but a failed run does not: the caller has to look at exitCode.
FfmpegRun runFfmpeg(const std::vector<std::string>& arguments)
{
    const auto program = findProgram("ffmpeg");
    if (!program)
        throw std::runtime_error("ffmpeg is not installed");
    std::vector<std::string> argv{program->string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto result = runChildProgram(argv);
    return {result.exitCode, std::move(result.output)};
}

std::vector<std::vector<uint8_t>> referenceDecode(const std::filesystem::path& stream, const std::string& pixelFormat,
                                                  size_t pictureBytes, const std::filesystem::path& workFolder)
{
    // The pixel format is part of the name, so decoding one stream to two formats in the same
    // folder gives two files.
    const auto output = workFolder / (stream.filename().string() + "." + pixelFormat);
    const int status = runFfmpeg({"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-threads", "1",
                                   "-i", stream.string(), "-f", "rawvideo", "-pix_fmt", pixelFormat, output.string()}).exitCode;
    if (status != 0)
        throw std::runtime_error("ffmpeg reference decode failed for " + stream.string());
    const auto bytes = readFile(output);
    // Zero is tested first because the remainder by zero is undefined. A 64x48 nv12 picture takes
    // 64 * 48 * 3 / 2 = 4608 bytes, and the output must be a multiple of that. Empty output passes
    // and gives no pictures.
    if (pictureBytes == 0 || bytes.size() % pictureBytes != 0)
        throw std::runtime_error("reference decode has a partial picture");
    std::vector<std::vector<uint8_t>> pictures;
    for (size_t offset = 0; offset < bytes.size(); offset += pictureBytes)
        pictures.emplace_back(bytes.begin() + ptrdiff_t(offset), bytes.begin() + ptrdiff_t(offset + pictureBytes));
    return pictures;
}

} // namespace tavrin::test
