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

struct Channels {
    __m256 r, g, b;
};

__attribute__((target("avx2,fma"))) inline __m256 weighted(const Channels& c, const float* weight)
{
    return _mm256_fmadd_ps(c.r, _mm256_set1_ps(weight[0]),
                           _mm256_fmadd_ps(c.g, _mm256_set1_ps(weight[1]), _mm256_mul_ps(c.b, _mm256_set1_ps(weight[2]))));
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
    __m256 cb, cr; // this row's share of each block's Cb and Cr
    int unsure;    // movemask of pixels near a boundary
};

__attribute__((target("avx2,fma"))) inline RowResult convertRow(const Nv12KernelCoefficients& k, const uint8_t* luma,
                                                           uint8_t* out, __m256 cR, __m256 cG, __m256 cB)
{
    const __m128i samples =
        _mm_subs_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma)), _mm_set1_epi8(char(k.lumaFloor)));
    const __m256 l = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(samples)), _mm256_set1_ps(k.lumaStep));
    const Channels rgb{unit(_mm256_add_ps(l, cR)), unit(_mm256_add_ps(l, cG)), unit(_mm256_add_ps(l, cB))};
    __m256 unsure;
    storeBytes(out, rounded(weighted(rgb, k.lumaWeight), unsure));
    return {weighted(rgb, k.cbWeight), weighted(rgb, k.crWeight), _mm256_movemask_ps(unsure)};
}

// Pixel bits (two a block) of one or more rows folded to one bit a block.
inline uint32_t blocksOf(int pixels)
{
    const auto bits = uint32_t(pixels | pixels >> 1);
    return (bits & 1u) | (bits >> 1 & 2u) | (bits >> 2 & 4u) | (bits >> 3 & 8u);
}

} // namespace

__attribute__((target("avx2,fma"))) uint32_t convertNv12BlocksAvx2(const Nv12KernelCoefficients& k,
                                                               const Nv12BlockRows& rows, uint32_t* unsure)
{
    uint32_t count = 0;
    uint32_t x = 0;
    const __m256i bias = _mm256_set1_epi32(128);
    for (; x + 8 <= rows.width; x += 8) {
        // Cb, Cr, Cb, Cr … of four blocks, then each pixel's own pair.
        const __m256 pairs = _mm256_cvtepi32_ps(_mm256_sub_epi32(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.cbCr + x))), bias));
        const __m256 cb = _mm256_permutevar8x32_ps(pairs, _mm256_setr_epi32(0, 0, 2, 2, 4, 4, 6, 6));
        const __m256 cr = _mm256_permutevar8x32_ps(pairs, _mm256_setr_epi32(1, 1, 3, 3, 5, 5, 7, 7));
        const __m256 cR = _mm256_mul_ps(cr, _mm256_set1_ps(k.crToR));
        const __m256 cG = _mm256_fmadd_ps(cb, _mm256_set1_ps(k.cbToG), _mm256_mul_ps(cr, _mm256_set1_ps(k.crToG)));
        const __m256 cB = _mm256_mul_ps(cb, _mm256_set1_ps(k.cbToB));
        const RowResult top = convertRow(k, rows.top + x, rows.outTop + x, cR, cG, cB);
        const RowResult bottom = convertRow(k, rows.bottom + x, rows.outBottom + x, cR, cG, cB);
        // Lanes Cb0 Cb1 Cr0 Cr1 | Cb2 Cb3 Cr2 Cr3 from the pixel pairs, then in output order.
        const __m256 sums = _mm256_hadd_ps(_mm256_add_ps(top.cb, bottom.cb), _mm256_add_ps(top.cr, bottom.cr));
        __m256 chromaUnsure;
        const __m256i chroma = rounded(_mm256_add_ps(sums, _mm256_set1_ps(128.0f)), chromaUnsure);
        storeBytes(rows.outCbCr + x, _mm256_permutevar8x32_epi32(chroma, _mm256_setr_epi32(0, 2, 1, 3, 4, 6, 5, 7)));
        const auto chromaBits = uint32_t(_mm256_movemask_ps(chromaUnsure));
        uint32_t blocks = blocksOf(top.unsure | bottom.unsure)
                        | ((chromaBits | chromaBits >> 2) & 3u) | ((chromaBits >> 2 | chromaBits >> 4) & 12u);
        while (blocks != 0) [[unlikely]] {
            unsure[count++] = x + 2 * uint32_t(__builtin_ctz(blocks));
            blocks &= blocks - 1;
        }
    }
    for (; x < rows.width; x += 2)
        unsure[count++] = x;
    return count;
}
#else
uint32_t convertNv12BlocksAvx2(const Nv12KernelCoefficients&, const Nv12BlockRows& rows, uint32_t* unsure)
{
    uint32_t count = 0;
    for (uint32_t x = 0; x < rows.width; x += 2)
        unsure[count++] = x;
    return count;
}
#endif

} // namespace media
