#pragma once
// The colour rule for 8-bit SDR pictures in BT.709 primaries, in fixed point (FixedPointLuma):
// the term comes from a table by Cr for red, by Cb for blue, by the (Cb, Cr) pair for green. A
// few pairs sit exactly on a rounding boundary, where the rule's own double rounding decides
// differently from one luma value to the next and no term can follow it: their green term is
// odd (every other term is even), and their pixels take the rule itself.
#include "media/ColorConversion.h"
#include "media/ColorDescription.h"
#include "media/FixedPointLuma.h"
#include "media/Sdr8BitTerms.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace api {

struct Sdr8BitBgraTables {
    media::FixedPointLuma luma;
    std::array<std::int32_t, 256> red{};  // by Cr
    std::array<std::int32_t, 256> blue{}; // by Cb
    std::array<std::int32_t, 65536> green{}; // by Cr << 8 | Cb: the Cb, Cr bytes read as one little-endian word
    media::Sdr8BitTerms terms;               // the rule's own terms, for the pairs on a boundary
    std::uint32_t boundaryPairs = 0;

    explicit Sdr8BitBgraTables(const media::YcbcrCoefficients& k) : luma(k), terms(k) {}

    static bool onBoundary(std::int32_t greenTerm) { return (greenTerm & 1) != 0; }
};

// Built once per range and matrix and kept for the process's life.
const Sdr8BitBgraTables* sdr8BitBgraTables(const media::ColorDescription& color);

// lround(clamp(value, 0, 1) × 255), the rule's quantisation, without a library call: halves
// round away from zero, and the correction catches a sum that rounded up to the next integer.
inline std::uint8_t toBgraByte(double value)
{
    const double scaled = std::clamp(value, 0.0, 1.0) * 255.0;
    auto rounded = long(scaled + 0.5);
    if (double(rounded) - scaled > 0.5)
        --rounded;
    return std::uint8_t(rounded);
}

// One pixel by the rule's own terms (a pair on a boundary): bytes B, G, R, 255 in a word.
inline std::uint32_t sdr8BitRulePixel(const Sdr8BitBgraTables& t, std::uint8_t y, std::uint8_t cb, std::uint8_t cr)
{
    const auto rgb = t.terms.rgb(y, cb, cr);
    return std::uint32_t(toBgraByte(rgb[2])) | std::uint32_t(toBgraByte(rgb[1])) << 8
         | std::uint32_t(toBgraByte(rgb[0])) << 16 | 0xFF000000u;
}

// One pixel, as every vector path computes it: bytes B, G, R, 255 in a little-endian word.
inline std::uint32_t sdr8BitPixel(const Sdr8BitBgraTables& t, std::uint8_t y, std::uint8_t cb, std::uint8_t cr)
{
    const std::int32_t green = t.green[cr << 8 | cb];
    if (Sdr8BitBgraTables::onBoundary(green)) [[unlikely]]
        return sdr8BitRulePixel(t, y, cb, cr);
    using media::fixedPointByte;
    const std::int32_t luma = t.luma.values[y];
    return fixedPointByte(luma + t.blue[cb]) | fixedPointByte(luma + green) << 8
         | fixedPointByte(luma + t.red[cr]) << 16 | 0xFF000000u;
}

} // namespace api
