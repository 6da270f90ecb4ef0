// Compiled for AVX2 through the function's target attribute alone, so the rest of the program
// stays runnable on any x86-64; the dispatch point calls it only where the processor has AVX2.
#include "api/BgraRowKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace api {

#if defined(__x86_64__)
namespace {

// Lanes 0, 0, 1, 1, 2, 2, 3, 3 of a four-lane vector: one chroma pair serves two pixels.
__attribute__((target("avx2"))) inline __m256i duplicatePairs(__m128i four)
{
    return _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(four), _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
}

__attribute__((target("avx2"))) inline __m256i lumaOf(const std::uint8_t* row, __m128i floor, __m256i step,
                                                      __m256i half)
{
    const __m128i samples = _mm_subs_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)), floor);
    return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvtepu8_epi32(samples), step), half);
}

// Bytes B, G, R, A of eight pixels: the packs saturate (the clamp to 0..255) and leave each
// 128-bit lane as four bytes of B, G, R and A, which the shuffle turns into four pixels.
__attribute__((target("avx2"))) inline __m256i packPixels(__m256i blue, __m256i green, __m256i red)
{
    const int shift = media::FixedPointLuma::fractionBits;
    const __m256i alpha = _mm256_set1_epi32(255);
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                                           9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(_mm256_srai_epi32(blue, shift), _mm256_srai_epi32(green, shift)),
                            _mm256_packs_epi32(_mm256_srai_epi32(red, shift), alpha));
    return _mm256_shuffle_epi8(bytes, order);
}

} // namespace

__attribute__((target("avx2"))) void convertRowPairAvx2(const Sdr8BitBgraTables& t, const BgraRowPair& p)
{
    const __m128i floor = _mm_set1_epi8(char(t.luma.floor));
    const __m256i step = _mm256_set1_epi32(t.luma.step);
    const __m256i half = _mm256_set1_epi32(media::FixedPointLuma::half);
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    const __m128i one = _mm_set1_epi32(1); // an odd green term: a pair on a rounding boundary
    std::uint32_t x = 0;
    for (; x + 8 <= p.width; x += 8) {
        const __m128i words = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.cbCr + x)));
        const __m128i greenTerms = _mm_i32gather_epi32(t.green.data(), words, 4);
        const __m256i green = duplicatePairs(greenTerms);
        const __m256i blue = duplicatePairs(_mm_i32gather_epi32(t.blue.data(), _mm_and_si128(words, lowByte), 4));
        const __m256i red = duplicatePairs(_mm_i32gather_epi32(t.red.data(), _mm_srli_epi32(words, 8), 4));
        const __m256i top = lumaOf(p.top + x, floor, step, half);
        const __m256i bottom = lumaOf(p.bottom + x, floor, step, half);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.outTop + x),
                            packPixels(_mm256_add_epi32(top, blue), _mm256_add_epi32(top, green),
                                       _mm256_add_epi32(top, red)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.outBottom + x),
                            packPixels(_mm256_add_epi32(bottom, blue), _mm256_add_epi32(bottom, green),
                                       _mm256_add_epi32(bottom, red)));
        if (!_mm_testz_si128(greenTerms, one)) [[unlikely]]
            convertRowPairTail(t, p, x, x + 8);
    }
    convertRowPairTail(t, p, x, p.width);
}
#else
void convertRowPairAvx2(const Sdr8BitBgraTables& t, const BgraRowPair& p)
{
    convertRowPairTail(t, p, 0, p.width);
}
#endif

} // namespace api
