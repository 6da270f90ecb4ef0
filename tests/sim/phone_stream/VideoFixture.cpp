#include "sim/phone_stream/VideoFixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>

#ifndef TAVRIN_STREAM_FIXTURE_DIR
#error "TAVRIN_STREAM_FIXTURE_DIR must name the folder of the generated stream fixtures"
#endif

namespace sim {

namespace {

std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open fixture " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The payload of the first MP4 box of the given type; MP4 box headers are a big-endian u32 size
// (counting the header) and the type.
std::vector<std::uint8_t> findBoxPayload(const std::vector<std::uint8_t>& file, std::string_view type)
{
    const auto found = std::search(file.begin(), file.end(), type.begin(), type.end());
    if (found == file.end() || found - file.begin() < 4) {
        throw std::runtime_error("fixture has no " + std::string(type) + " box");
    }
    const std::size_t at = static_cast<std::size_t>(found - file.begin());
    const std::size_t size = std::size_t{file[at - 4]} << 24 | std::size_t{file[at - 3]} << 16 |
                             std::size_t{file[at - 2]} << 8 | file[at - 1];
    if (size < 8 || at - 4 + size > file.size()) {
        throw std::runtime_error("fixture has a broken " + std::string(type) + " box");
    }
    return {file.begin() + static_cast<std::ptrdiff_t>(at + 4),
            file.begin() + static_cast<std::ptrdiff_t>(at - 4 + size)};
}

std::vector<std::span<const std::uint8_t>> splitAnnexB(const std::vector<std::uint8_t>& stream)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 <= stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<std::span<const std::uint8_t>> units;
    for (std::size_t n = 0; n < starts.size(); ++n) {
        std::size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : stream.size();
        while (end > starts[n] && stream[end - 1] == 0) {
            --end; // the zero byte of a four-byte start code, or trailing zeros
        }
        units.emplace_back(stream.data() + starts[n], end - starts[n]);
    }
    return units;
}

struct NalRole {
    bool picture;        // a coded slice
    bool firstOfPicture; // its slice starts a picture
    bool dropped;        // parameter set or delimiter
    bool prefix;         // a non-slice unit that can only open an access unit
};

NalRole roleOf(std::span<const std::uint8_t> unit, bool hevc)
{
    if (hevc) {
        const unsigned type = (unit[0] >> 1) & 0x3F;
        const bool picture = type <= 31;
        return {picture, picture && unit.size() > 2 && (unit[2] & 0x80) != 0,
                type == 32 || type == 33 || type == 34 || type == 35,
                type == 32 || type == 33 || type == 34 || type == 35 || type == 39};
    }
    const unsigned type = unit[0] & 0x1F;
    const bool picture = type >= 1 && type <= 5;
    return {picture, picture && unit.size() > 1 && (unit[1] & 0x80) != 0, type == 7 || type == 8 || type == 9,
            type == 6 || type == 7 || type == 8 || type == 9};
}

void appendLengthPrefixed(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> unit)
{
    const auto length = static_cast<std::uint32_t>(unit.size());
    out.push_back(static_cast<std::uint8_t>(length >> 24));
    out.push_back(static_cast<std::uint8_t>(length >> 16));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), unit.begin(), unit.end());
}

} // namespace

const std::vector<VideoFixtureInfo>& videoFixtures()
{
    static const std::vector<VideoFixtureInfo> fixtures{
        {"h264_high_1170x2532", "h264", "avc1", 1170, 2532, 60},
        {"h264_high444_1170x2532", "h264", "avc1", 1170, 2532, 30},
        {"hevc_main_2048x2732", "hevc", "hvc1", 2048, 2732, 30},
        {"hevc_main10_2048x2732", "hevc", "hvc1", 2048, 2732, 30},
    };
    return fixtures;
}

const VideoFixtureInfo& videoFixtureInfo(const std::string& name)
{
    for (const VideoFixtureInfo& info : videoFixtures()) {
        if (name == info.name) {
            return info;
        }
    }
    throw std::runtime_error("unknown fixture " + name);
}

std::string videoFixturePath(const std::string& fileName)
{
    return std::string(TAVRIN_STREAM_FIXTURE_DIR) + "/" + fileName;
}

VideoFixture VideoFixture::load(const std::string& name)
{
    VideoFixture fixture;
    fixture.info = videoFixtureInfo(name);
    const bool hevc = std::string_view(fixture.info.codec) == "hvc1";
    fixture.configurationRecord =
        findBoxPayload(readFile(videoFixturePath(name + ".mp4")), hevc ? "hvcC" : "avcC");
    const std::vector<std::uint8_t> stream =
        readFile(videoFixturePath(name + "." + fixture.info.annexBExtension));
    std::vector<std::uint8_t> current;
    bool currentHasPicture = false;
    for (const std::span<const std::uint8_t> unit : splitAnnexB(stream)) {
        if (unit.empty()) {
            continue;
        }
        const NalRole role = roleOf(unit, hevc);
        if (currentHasPicture && (role.prefix || role.firstOfPicture)) {
            fixture.accessUnits.push_back(std::move(current));
            current.clear();
            currentHasPicture = false;
        }
        currentHasPicture = currentHasPicture || role.picture;
        if (!role.dropped) {
            appendLengthPrefixed(current, unit);
        }
    }
    if (currentHasPicture) {
        fixture.accessUnits.push_back(std::move(current));
    }
    if (fixture.accessUnits.empty()) {
        throw std::runtime_error("fixture " + name + " holds no pictures");
    }
    return fixture;
}

} // namespace sim
