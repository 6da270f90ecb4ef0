#pragma once
// A real encoded video stream for the simulated phone, made by Debian's ffmpeg at build time:
// the encoder's decoder configuration record (from its MP4) and the access units of its Annex B
// stream, converted to the length-prefixed form a phone's sample buffers carry.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct VideoFixtureInfo {
    const char* name;
    const char* annexBExtension; // "h264" or "hevc"
    const char* codec;           // sample description code, "avc1" or "hvc1"
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t frameRate;
};

// Every fixture the build makes (see fixtures/make_stream_fixtures.sh).
const std::vector<VideoFixtureInfo>& videoFixtures();
const VideoFixtureInfo& videoFixtureInfo(const std::string& name);
std::string videoFixturePath(const std::string& fileName);

struct VideoFixture {
    VideoFixtureInfo info{};
    std::vector<std::uint8_t> configurationRecord;
    // Each a whole picture: 4-byte big-endian NAL lengths; parameter sets and delimiters removed,
    // since a phone carries those in its format description.
    std::vector<std::vector<std::uint8_t>> accessUnits;

    // Throws std::runtime_error when the files are missing or unreadable.
    static VideoFixture load(const std::string& name);
};

} // namespace sim
