// The same blocks as the AVX2 kernel, four pixels of two rows (two blocks) a step with the
// x86-64 baseline alone. Without fused multiply-adds each product is rounded on its own: a luma
// byte's weighted sum takes two more roundings of under 8e-6 each, a chroma byte's sums stay
// under 1e-4 in all, so the bound in Nv12BlockKernel.h and with it the margin still hold.
#include "media/Nv12BlockKernel.h"

#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace media {

#if defined(__x86_64__)
namespace {

struct Constants {
    __m128i lumaFloor;
    __m128 lumaStep, crToR, cbToG, crToG, cbToB;
    __m128 lumaWeight[3], cbWeight[3], crWeight[3];
};

struct Channels {
    __m128 r, g, b;
};

inline __m128 weighted(const Channels& c, const __m128* weight)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(c.r, weight[0]), _mm_mul_ps(c.g, weight[1])), _mm_mul_ps(c.b, weight[2]));
}

// The nearest integers, and in `unsure` the lanes that lie within the margin of a boundary.
inline __m128i rounded(__m128 value, __m128& unsure)
{
    const __m128i nearest = _mm_cvtps_epi32(value);
    const __m128 distance = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(value, _mm_cvtepi32_ps(nearest)));
    unsure = _mm_cmpgt_ps(distance, _mm_set1_ps(0.5f - nv12KernelMargin));
    return nearest;
}

// Four 32-bit lanes as four bytes, saturated to 0..255.
inline void storeBytes(uint8_t* to, __m128i lanes)
{
    const __m128i words = _mm_packs_epi32(lanes, lanes);
    const auto bytes = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    std::memcpy(to, &bytes, 4);
}

// Four bytes as four 32-bit lanes.
inline __m128i loadBytes(const uint8_t* from)
{
    uint32_t bytes;
    std::memcpy(&bytes, from, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bytes)), zero), zero);
}

inline __m128 unit(__m128 value)
{
    return _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

struct RowResult {
    Channels rgb;
    int unsure; // movemask of pixels near a boundary
};

inline RowResult convertRow(const Constants& k, const uint8_t* luma, uint8_t* out, __m128 cR, __m128 cG, __m128 cB)
{
    uint32_t bytes;
    std::memcpy(&bytes, luma, 4);
    const __m128i samples = _mm_subs_epu8(_mm_cvtsi32_si128(int(bytes)), k.lumaFloor);
    const __m128i zero = _mm_setzero_si128();
    const __m128 l =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(samples, zero), zero)), k.lumaStep);
    const Channels rgb{unit(_mm_add_ps(l, cR)), unit(_mm_add_ps(l, cG)), unit(_mm_add_ps(l, cB))};
    __m128 unsure;
    storeBytes(out, rounded(weighted(rgb, k.lumaWeight), unsure));
    return {rgb, _mm_movemask_ps(unsure)};
}

} // namespace

uint32_t convertNv12BlocksSse2(const Nv12KernelCoefficients& coefficients, const Nv12BlockRows& rows,
                               uint32_t* unsure)
{
    Constants k;
    k.lumaFloor = _mm_set1_epi8(char(coefficients.lumaFloor));
    k.lumaStep = _mm_set1_ps(coefficients.lumaStep);
    k.crToR = _mm_set1_ps(coefficients.crToR);
    k.cbToG = _mm_set1_ps(coefficients.cbToG);
    k.crToG = _mm_set1_ps(coefficients.crToG);
    k.cbToB = _mm_set1_ps(coefficients.cbToB);
    for (int c = 0; c < 3; ++c) {
        k.lumaWeight[c] = _mm_set1_ps(coefficients.lumaWeight[c]);
        k.cbWeight[c] = _mm_set1_ps(coefficients.cbWeight[c]);
        k.crWeight[c] = _mm_set1_ps(coefficients.crWeight[c]);
    }
    const uint8_t* const top = rows.top;
    const uint8_t* const bottom = rows.bottom;
    const uint8_t* const cbCr = rows.cbCr;
    uint8_t* const outTop = rows.outTop;
    uint8_t* const outBottom = rows.outBottom;
    uint8_t* const outCbCr = rows.outCbCr;
    const uint32_t width = rows.width;
    const __m128i bias = _mm_set1_epi32(128);
    uint32_t count = 0;
    uint32_t x = 0;
    Nv12RepeatedGroups<uint32_t> repeats(rows);
    for (; x + 4 <= width; x += 4) {
        if (repeats.copied(x))
            continue;
        // Cb0 Cr0 Cb1 Cr1 of two blocks, then each pixel's own pair.
        const __m128 pairs = _mm_cvtepi32_ps(_mm_sub_epi32(loadBytes(cbCr + x), bias));
        const __m128 cb = _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128 cr = _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(3, 3, 1, 1));
        const __m128 cR = _mm_mul_ps(cr, k.crToR);
        const __m128 cG = _mm_add_ps(_mm_mul_ps(cb, k.cbToG), _mm_mul_ps(cr, k.crToG));
        const __m128 cB = _mm_mul_ps(cb, k.cbToB);
        const RowResult upper = convertRow(k, top + x, outTop + x, cR, cG, cB);
        const RowResult lower = convertRow(k, bottom + x, outBottom + x, cR, cG, cB);
        // Each block's R, G and B over its two rows, weighted, then summed over its two columns:
        // lanes Cb0 Cb1 Cr0 Cr1, stored as Cb0 Cr0 Cb1 Cr1.
        const Channels both{_mm_add_ps(upper.rgb.r, lower.rgb.r), _mm_add_ps(upper.rgb.g, lower.rgb.g),
                            _mm_add_ps(upper.rgb.b, lower.rgb.b)};
        const __m128 cbParts = weighted(both, k.cbWeight), crParts = weighted(both, k.crWeight);
        const __m128 sums = _mm_add_ps(_mm_shuffle_ps(cbParts, crParts, _MM_SHUFFLE(2, 0, 2, 0)),
                                       _mm_shuffle_ps(cbParts, crParts, _MM_SHUFFLE(3, 1, 3, 1)));
        __m128 chromaUnsure;
        const __m128i chroma = rounded(_mm_add_ps(sums, _mm_set1_ps(128.0f)), chromaUnsure);
        storeBytes(outCbCr + x, _mm_shuffle_epi32(chroma, _MM_SHUFFLE(3, 1, 2, 0)));
        const auto pixelBits = uint32_t(upper.unsure | lower.unsure);
        const auto chromaBits = uint32_t(_mm_movemask_ps(chromaUnsure));
        const uint32_t lumaBlocks = (pixelBits | pixelBits >> 1) & 1u;
        const uint32_t lumaBlocksRight = (pixelBits >> 2 | pixelBits >> 3) & 1u;
        uint32_t blocks = lumaBlocks | lumaBlocksRight << 1 | ((chromaBits | chromaBits >> 2) & 3u);
        repeats.converted(x, blocks == 0);
        while (blocks != 0) [[unlikely]] {
            unsure[count++] = x + 2 * uint32_t(__builtin_ctz(blocks));
            blocks &= blocks - 1;
        }
    }
    return leaveBlocksFrom(x, width, unsure, count);
}
#else
uint32_t convertNv12BlocksSse2(const Nv12KernelCoefficients&, const Nv12BlockRows& rows, uint32_t* unsure)
{
    return leaveBlocksFrom(0, rows.width, unsure, 0);
}
#endif

} // namespace media
