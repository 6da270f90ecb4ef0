#pragma once
// The small encoded streams under fixtures/, as a phone would deliver them: a format
// description holding the parameter sets, and one length-prefixed sample per picture.
#include "media/FormatDescription.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::test {

struct DecoderFixture {
    std::filesystem::path path;
    media::FormatDescription format;
    std::vector<std::vector<uint8_t>> samples;
    std::vector<bool> keyframes;
};

struct DecoderFixtureFile {
    std::string file;
    media::VideoCodec codec;
    uint32_t width;
    uint32_t height;
    uint8_t chromaFormat;
    uint8_t bitDepth;
};

DecoderFixture loadDecoderFixture(const DecoderFixtureFile& described);
std::filesystem::path decoderFixturePath(const std::string& file);

// Raw pictures decoded by Debian's ffmpeg from the same file, in the given pixel format
// ("nv12", "p010le", "yuv444p"): one byte vector per picture, planes packed without padding.
std::vector<std::vector<uint8_t>> referenceDecode(const std::filesystem::path& stream, const std::string& pixelFormat,
                                                  size_t pictureBytes, const std::filesystem::path& workFolder);

// Runs Debian's ffmpeg with these arguments (after the program name) and waits; its exit code
// and everything it printed.
struct FfmpegRun {
    int exitCode = -1;
    std::string output;
};
FfmpegRun runFfmpeg(const std::vector<std::string>& arguments);

} // namespace tavrin::test
