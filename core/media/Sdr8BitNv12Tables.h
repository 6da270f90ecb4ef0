#pragma once
// The converting NV12 copy of an unscaled 8-bit SDR picture, per chroma pair. Where none of R,
// G and B is clamped, the output luma is the rule's byte in fixed point (FixedPointLuma), and
// the output Cb and Cr of a block are the same for any four luma samples: the mean luma cancels
// from both (the weights of each sum to zero), leaving only double rounding of about 1e-13 of a
// byte, and a pair's entry is kept only when its values lie more than 1e-9 from a rounding
// boundary. Blocks with a sample outside its entry's luma samples take the rule itself.
#include "media/ColorConversion.h"
#include "media/ColorDescription.h"
#include "media/FixedPointLuma.h"
#include "media/Sdr8BitTerms.h"

#include <array>
#include <cstdint>

namespace media {

struct Sdr8BitNv12Tables {
    struct Pair {
        int32_t lumaTerm = 0;
        uint8_t first = 255, last = 0; // the luma samples the entry holds for; none when first > last
        uint8_t cb = 128, cr = 128;

        bool holdsFor(uint8_t y) const { return y >= first && y <= last; }
    };

    FixedPointLuma luma;
    Sdr8BitTerms terms; // the rule's own terms, for the blocks the entries do not hold for
    std::array<Pair, 65536> pairs; // by Cr << 8 | Cb: the Cb, Cr bytes read as one little-endian word

    explicit Sdr8BitNv12Tables(const YcbcrCoefficients& k) : luma(k), terms(k) {}
};

// Built once per range and matrix and kept for the process's life.
const Sdr8BitNv12Tables& sdr8BitNv12Tables(const ColorDescription& color);

} // namespace media
