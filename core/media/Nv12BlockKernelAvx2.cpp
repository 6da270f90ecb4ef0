// Compiled for AVX2 and FMA through the functions' target attributes alone, so the rest of the
// program stays runnable on any x86-64; the dispatch point chooses this level only where the
// processor has both.
#include "media/Nv12BlockKernel.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace media {

Nv12KernelCoefficients::Nv12KernelCoefficients(const YcbcrCoefficients& k)
    : lumaFloor(k.lumaOffset > 0 ? 16 : 0), lumaStep(float(k.lumaScale / 255.0)),
      crToR(float(k.crToR * k.chromaScale / 255.0)), cbToG(float(k.cbToG * k.chromaScale / 255.0)),
      crToG(float(k.crToG * k.chromaScale / 255.0)), cbToB(float(k.cbToB * k.chromaScale / 255.0)),
      lumaWeight{float(255.0 * 0.2126), float(255.0 * 0.7152), float(255.0 * 0.0722)},
      cbWeight{float(255.0 * -0.114572 / 4), float(255.0 * -0.385428 / 4), float(255.0 * 0.5 / 4)},
      crWeight{float(255.0 * 0.5 / 4), float(255.0 * -0.454153 / 4), float(255.0 * -0.045847 / 4)}
{
}

#if defined(__x86_64__)
namespace {

// The coefficients as vectors, loaded once: the output stores could alias the coefficient
// record, so the compiler would otherwise read it again for every group.
struct Constants {
    __m128i lumaFloor;
    __m256 lumaStep, crToR, cbToG, crToG, cbToB;
    __m256 lumaWeight[3], cbWeight[3], crWeight[3];
};

struct Channels {
    __m256 r, g, b;
};

__attribute__((target("avx2,fma"))) inline __m256 weighted(const Channels& c, const __m256* weight)
{
    return _mm256_fmadd_ps(c.r, weight[0], _mm256_fmadd_ps(c.g, weight[1], _mm256_mul_ps(c.b, weight[2])));
}

// The nearest integers, and in `unsure` the lanes that lie within the margin of a boundary.
__attribute__((target("avx2,fma"))) inline __m256i rounded(__m256 value, __m256& unsure)
{
    const __m256i nearest = _mm256_cvtps_epi32(value);
    const __m256 distance = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(value, _mm256_cvtepi32_ps(nearest)));
    unsure = _mm256_cmp_ps(distance, _mm256_set1_ps(0.5f - nv12KernelMargin), _CMP_GT_OQ);
    return nearest;
}

// Eight 32-bit lanes as eight bytes, saturated to 0..255.
__attribute__((target("avx2,fma"))) inline void storeBytes(uint8_t* to, __m256i lanes)
{
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(lanes, lanes), _mm256_setzero_si256());
    const __m256i gathered = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(gathered));
}

__attribute__((target("avx2,fma"))) inline __m256 unit(__m256 value)
{
    return _mm256_min_ps(_mm256_max_ps(value, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

struct RowResult {
    Channels rgb;
    int unsure; // movemask of pixels near a boundary
};

__attribute__((target("avx2,fma"))) inline RowResult convertRow(const Constants& k, const uint8_t* luma,
                                                               uint8_t* out, __m256 cR, __m256 cG, __m256 cB)
{
    const __m128i samples = _mm_subs_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma)), k.lumaFloor);
    const __m256 l = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(samples)), k.lumaStep);
    const Channels rgb{unit(_mm256_add_ps(l, cR)), unit(_mm256_add_ps(l, cG)), unit(_mm256_add_ps(l, cB))};
    __m256 unsure;
    storeBytes(out, rounded(weighted(rgb, k.lumaWeight), unsure));
    return {rgb, _mm256_movemask_ps(unsure)};
}

// Pixel bits (two a block) of one or more rows folded to one bit a block.
inline uint32_t blocksOf(int pixels)
{
    const auto bits = uint32_t(pixels | pixels >> 1);
    return (bits & 1u) | (bits >> 1 & 2u) | (bits >> 2 & 4u) | (bits >> 3 & 8u);
}

} // namespace

__attribute__((target("avx2,fma"))) uint32_t convertNv12BlocksAvx2(const Nv12KernelCoefficients& coefficients,
                                                                   const Nv12BlockRows& rows, uint32_t* unsure)
{
    Constants k;
    k.lumaFloor = _mm_set1_epi8(char(coefficients.lumaFloor));
    k.lumaStep = _mm256_set1_ps(coefficients.lumaStep);
    k.crToR = _mm256_set1_ps(coefficients.crToR);
    k.cbToG = _mm256_set1_ps(coefficients.cbToG);
    k.crToG = _mm256_set1_ps(coefficients.crToG);
    k.cbToB = _mm256_set1_ps(coefficients.cbToB);
    for (int c = 0; c < 3; ++c) {
        k.lumaWeight[c] = _mm256_set1_ps(coefficients.lumaWeight[c]);
        k.cbWeight[c] = _mm256_set1_ps(coefficients.cbWeight[c]);
        k.crWeight[c] = _mm256_set1_ps(coefficients.crWeight[c]);
    }
    const uint8_t* const top = rows.top;
    const uint8_t* const bottom = rows.bottom;
    const uint8_t* const cbCr = rows.cbCr;
    uint8_t* const outTop = rows.outTop;
    uint8_t* const outBottom = rows.outBottom;
    uint8_t* const outCbCr = rows.outCbCr;
    const uint32_t width = rows.width;
    const __m256i bias = _mm256_set1_epi32(128);
    uint32_t count = 0;
    uint32_t x = 0;
    Nv12RepeatedGroups<uint64_t> repeats(rows);
    for (; x + 8 <= width; x += 8) {
        if (repeats.copied(x))
            continue;
        // Cb, Cr, Cb, Cr … of four blocks, then each pixel's own pair.
        const __m256 pairs = _mm256_cvtepi32_ps(
            _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbCr + x))), bias));
        const __m256 cb = _mm256_permutevar8x32_ps(pairs, _mm256_setr_epi32(0, 0, 2, 2, 4, 4, 6, 6));
        const __m256 cr = _mm256_permutevar8x32_ps(pairs, _mm256_setr_epi32(1, 1, 3, 3, 5, 5, 7, 7));
        const __m256 cR = _mm256_mul_ps(cr, k.crToR);
        const __m256 cG = _mm256_fmadd_ps(cb, k.cbToG, _mm256_mul_ps(cr, k.crToG));
        const __m256 cB = _mm256_mul_ps(cb, k.cbToB);
        const RowResult upper = convertRow(k, top + x, outTop + x, cR, cG, cB);
        const RowResult lower = convertRow(k, bottom + x, outBottom + x, cR, cG, cB);
        // Each block's R, G and B over its two rows, weighted; the horizontal adds finish the sums
        // over its two columns: lanes Cb0 Cb1 Cr0 Cr1 | Cb2 Cb3 Cr2 Cr3, then in output order.
        const Channels both{_mm256_add_ps(upper.rgb.r, lower.rgb.r), _mm256_add_ps(upper.rgb.g, lower.rgb.g),
                            _mm256_add_ps(upper.rgb.b, lower.rgb.b)};
        const __m256 sums = _mm256_hadd_ps(weighted(both, k.cbWeight), weighted(both, k.crWeight));
        __m256 chromaUnsure;
        const __m256i chroma = rounded(_mm256_add_ps(sums, _mm256_set1_ps(128.0f)), chromaUnsure);
        storeBytes(outCbCr + x, _mm256_permutevar8x32_epi32(chroma, _mm256_setr_epi32(0, 2, 1, 3, 4, 6, 5, 7)));
        const auto chromaBits = uint32_t(_mm256_movemask_ps(chromaUnsure));
        uint32_t blocks = blocksOf(upper.unsure | lower.unsure)
                        | ((chromaBits | chromaBits >> 2) & 3u) | ((chromaBits >> 2 | chromaBits >> 4) & 12u);
        repeats.converted(x, blocks == 0);
        while (blocks != 0) [[unlikely]] {
            unsure[count++] = x + 2 * uint32_t(__builtin_ctz(blocks));
            blocks &= blocks - 1;
        }
    }
    return leaveBlocksFrom(x, width, unsure, count);
}
#else
uint32_t convertNv12BlocksAvx2(const Nv12KernelCoefficients&, const Nv12BlockRows& rows, uint32_t* unsure)
{
    return leaveBlocksFrom(0, rows.width, unsure, 0);
}
#endif

} // namespace media
