#pragma once
// The unscaled converting NV12 copy of 8-bit SDR pictures in single precision, eight pixels of
// two rows (four blocks) a step with AVX2, four (two blocks) with SSE2. Each output byte is the rule's whenever the single-
// precision value lies more than nv12KernelMargin from a rounding boundary: the rule's double
// value and this one differ by less than 3e-4 of a byte (each of R, G and B by less than 5e-7;
// a luma byte weighs them by 255 in all, a chroma byte by under 64 a pixel over four pixels;
// the sums' own rounding adds under 1e-4), under a third of the margin. A block with any value
// inside the margin is reported back and converted by the rule itself.
#include "media/ColorConversion.h"

#include <cstdint>

namespace media {

inline constexpr float nv12KernelMargin = 1.0f / 1024.0f;

// The rule's constants in single precision, in units that give output bytes directly.
struct Nv12KernelCoefficients {
    uint8_t lumaFloor; // 16 when samples below it count as 16, else 0
    float lumaStep;    // R, G and B units per luma step above the floor
    float crToR, cbToG, crToG, cbToB; // R, G, B units per chroma step from 128
    float lumaWeight[3];              // output luma bytes per unit of R, G, B
    float cbWeight[3], crWeight[3];   // output chroma bytes per unit of one pixel's R, G, B

    explicit Nv12KernelCoefficients(const YcbcrCoefficients& k);
};

struct Nv12BlockRows {
    const uint8_t* top;
    const uint8_t* bottom;
    const uint8_t* cbCr;
    uint8_t* outTop;
    uint8_t* outBottom;
    uint8_t* outCbCr;
    uint32_t width; // even
};

// Converts the blocks of whole groups of eight (four) pixels and writes the first pixel column of every
// block it could not vouch for, and of the blocks after the last whole group, into `unsure`
// (room for width / 2 entries). Returns how many it wrote. The first needs AVX2 and FMA, the
// second the x86-64 baseline.
// Leaves the blocks from pixel column `x` on to the block path: the kernels' tails, and all of a
// row where the processor has no vector level of this kind.
inline uint32_t leaveBlocksFrom(uint32_t x, uint32_t width, uint32_t* unsure, uint32_t count)
{
    for (; x < width; x += 2)
        unsure[count++] = x;
    return count;
}

uint32_t convertNv12BlocksAvx2(const Nv12KernelCoefficients& k, const Nv12BlockRows& rows, uint32_t* unsure);
uint32_t convertNv12BlocksSse2(const Nv12KernelCoefficients& k, const Nv12BlockRows& rows, uint32_t* unsure);

} // namespace media
