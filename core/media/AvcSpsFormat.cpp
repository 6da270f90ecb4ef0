/*
 * Reads an H.264 SPS just far enough to learn its chroma format and bit depths. Profiles outside
 * the high list get 4:2:0 and 8 bits without further parsing; for the others the escape bytes are
 * removed first, then the fields are read in syntax order.
 */
#include "media/AvcSpsFormat.h"

#include "media/BitReader.h"

#include <algorithm>
#include <array>
#include <vector>

namespace media {

namespace {

constexpr std::uint8_t kSpsNalType = 7;

// Profiles whose SPS carries chroma_format_idc and the bit depths.
constexpr std::array<std::uint8_t, 13> kHighProfiles{100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};

std::vector<std::uint8_t> withoutEmulationPrevention(std::span<const std::uint8_t> bytes)
{
    std::vector<std::uint8_t> rbsp;
    rbsp.reserve(bytes.size());
    unsigned zeros = 0;
    for (const std::uint8_t byte : bytes) {
        if (zeros >= 2 && byte == 0x03) {
            // The 03 after two zeros is an escape: 00 00 03 01 becomes 00 00 01. The count
            // restarts because the next escape needs two new zeros.
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        rbsp.push_back(byte);
    }
    return rbsp;
}

} // namespace

AvcSpsFormat parseAvcSpsFormat(std::span<const std::uint8_t> sps)
{
    if (sps.size() < 4 || (sps[0] & 0x1F) != kSpsNalType) {
        return {};
    }
    const std::uint8_t profile = sps[1];
    if (std::find(kHighProfiles.begin(), kHighProfiles.end(), profile) == kHighProfiles.end()) {
        return AvcSpsFormat{1, 8, 8, true};
    }
    // The first four bytes are the NAL header, profile, constraint flags and level. The reader
    // only views this buffer, so it must outlive the reader.
    const std::vector<std::uint8_t> rbsp = withoutEmulationPrevention(sps.subspan(4));
    BitReader reader(rbsp);
    readExpGolomb(reader); // seq_parameter_set_id
    const std::uint32_t chromaFormat = readExpGolomb(reader);
    if (chromaFormat >= 4) {
        return {};
    }
    if (chromaFormat == 3) {
        reader.readBit(); // separate_colour_plane_flag
    }
    const std::uint32_t lumaMinus8 = readExpGolomb(reader);
    const std::uint32_t chromaMinus8 = readExpGolomb(reader);
    // Values 0 to 6 give depths of 8 to 14 bits; 2 means 10-bit.
    if (lumaMinus8 >= 7 || chromaMinus8 >= 7) {
        return {};
    }
    return AvcSpsFormat{static_cast<std::uint8_t>(chromaFormat), static_cast<std::uint8_t>(lumaMinus8 + 8),
                        static_cast<std::uint8_t>(chromaMinus8 + 8), true};
}

} // namespace media
