#pragma once
// The native BGRA copy of 8-bit SDR pictures, two output rows at a time (they share one chroma
// row). One kernel per vector level; all give the bytes of sdr8BitPixel.
#include "api/Sdr8BitBgraTables.h"

#include <cstdint>

namespace api {

struct BgraRowPair {
    const std::uint8_t* top;
    const std::uint8_t* bottom; // the same as top for a last, unpaired row
    const std::uint8_t* cbCr;
    std::uint32_t* outTop;
    std::uint32_t* outBottom;
    std::uint32_t width;
};

// Pixels from `x` to `end`, one at a time (the end of the rows, or a run whose chroma pairs
// include one on a rounding boundary).
inline void convertRowPairTail(const Sdr8BitBgraTables& t, const BgraRowPair& p, std::uint32_t x, std::uint32_t end)
{
    for (; x < end; ++x) {
        const std::uint8_t cb = p.cbCr[x & ~1u], cr = p.cbCr[x | 1u];
        p.outTop[x] = sdr8BitPixel(t, p.top[x], cb, cr);
        p.outBottom[x] = sdr8BitPixel(t, p.bottom[x], cb, cr);
    }
}

void convertRowPairSse2(const Sdr8BitBgraTables& t, const BgraRowPair& p);
void convertRowPairAvx2(const Sdr8BitBgraTables& t, const BgraRowPair& p);

} // namespace api
