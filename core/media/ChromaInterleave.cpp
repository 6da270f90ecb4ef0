/*
 * Weaves a Cb row and a Cr row into Cb, Cr pairs, either as bytes or as 16-bit words shifted left
 * on the way. On x86-64 the entry points pick an AVX2 or SSE2 loop by the active level; the loop
 * converts whole vectors and leaves the remaining pairs to a scalar tail. Elsewhere the tail
 * converts the whole row. The paths must give identical bytes, so a change to one belongs in the
 * others too.
 */
#include "media/ChromaInterleave.h"

#include "media/SimdLevel.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace media {
namespace {

// `from` and `count` are pair indexes from the start of the row, so callers pass the row pointers
// without advancing them.
void interleave8Tail(const uint8_t* cb, const uint8_t* cr, uint8_t* to, uint32_t from, uint32_t count)
{
    for (uint32_t x = from; x < count; ++x) {
        // Widening before the multiplication keeps the doubled index from wrapping at 32 bits.
        to[2 * size_t(x)] = cb[x];
        to[2 * size_t(x) + 1] = cr[x];
    }
}

void interleave16Tail(const uint8_t* cb, const uint8_t* cr, uint8_t* to, uint32_t from, uint32_t count,
                      unsigned shift)
{
    for (uint32_t x = from; x < count; ++x) {
        uint16_t blue = 0, red = 0;
        // memcpy lets the rows start at odd addresses, which a uint16_t pointer would not allow.
        std::memcpy(&blue, cb + 2 * size_t(x), 2);
        std::memcpy(&red, cr + 2 * size_t(x), 2);
        // The cast drops bits pushed past bit 15, as the 16-bit vector shifts do. With a shift of
        // 6, level 1023 becomes 65472.
        blue = uint16_t(blue << shift);
        red = uint16_t(red << shift);
        std::memcpy(to + 4 * size_t(x), &blue, 2);
        std::memcpy(to + 4 * size_t(x) + 2, &red, 2);
    }
}

#if defined(__x86_64__)
// SSE2 belongs to the x86-64 baseline, so this needs no target attribute and can serve as the
// fallback. For 40 pairs the loop converts 32 and the tail the last 8.
void interleave8Sse2(const uint8_t* cb, const uint8_t* cr, uint8_t* to, uint32_t count)
{
    uint32_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m128i blue = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x));
        const __m128i red = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x));
        // The low unpack pairs bytes 0 to 7 and the high one bytes 8 to 15, together 32 output
        // bytes.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * size_t(x)), _mm_unpacklo_epi8(blue, red));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * size_t(x) + 16), _mm_unpackhi_epi8(blue, red));
    }
    interleave8Tail(cb, cr, to, x, count);
}

void interleave16Sse2(const uint8_t* cb, const uint8_t* cr, uint8_t* to, uint32_t count, unsigned shift)
{
    // The shift is known only at run time, so it goes in a register; one count applies to every
    // 16-bit lane.
    const __m128i by = _mm_cvtsi32_si128(int(shift));
    uint32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i blue = _mm_sll_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + 2 * size_t(x))), by);
        const __m128i red = _mm_sll_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + 2 * size_t(x))), by);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * size_t(x)), _mm_unpacklo_epi16(blue, red));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * size_t(x) + 16), _mm_unpackhi_epi16(blue, red));
    }
    interleave16Tail(cb, cr, to, x, count, shift);
}

// The unpacks work within 128-bit lanes; putting quarters 0, 2, 1, 3 in order first makes their
// two results the pairs in picture order.
__attribute__((target("avx2"))) void interleave8Avx2(const uint8_t* cb, const uint8_t* cr, uint8_t* to,
                                                     uint32_t count)
{
    uint32_t x = 0;
    for (; x + 32 <= count; x += 32) {
        // 0xD8 selects quarters 0, 2, 1, 3. The low unpack then reads quarters 0 and 1, giving
        // pairs 0 to 15, and the high one quarters 2 and 3, giving pairs 16 to 31.
        const __m256i blue =
            _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb + x)), 0xD8);
        const __m256i red =
            _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cr + x)), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 2 * size_t(x)), _mm256_unpacklo_epi8(blue, red));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 2 * size_t(x) + 32), _mm256_unpackhi_epi8(blue, red));
    }
    interleave8Tail(cb, cr, to, x, count);
}

// The attribute enables AVX2 for this function alone, so it may be called only after the level
// check. It uses the same quarter order as the byte version, with 16 words per register.
__attribute__((target("avx2"))) void interleave16Avx2(const uint8_t* cb, const uint8_t* cr, uint8_t* to,
                                                      uint32_t count, unsigned shift)
{
    const __m128i by = _mm_cvtsi32_si128(int(shift));
    uint32_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m256i blue = _mm256_permute4x64_epi64(
            _mm256_sll_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb + 2 * size_t(x))), by), 0xD8);
        const __m256i red = _mm256_permute4x64_epi64(
            _mm256_sll_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cr + 2 * size_t(x))), by), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4 * size_t(x)), _mm256_unpacklo_epi16(blue, red));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4 * size_t(x) + 32), _mm256_unpackhi_epi16(blue, red));
    }
    interleave16Tail(cb, cr, to, x, count, shift);
}
#endif

} // namespace

void interleaveChroma8(const uint8_t* cb, const uint8_t* cr, uint8_t* to, uint32_t count)
{
#if defined(__x86_64__)
    // AVX2 instructions fault on a processor without them, so any level other than Avx2 takes the
    // SSE2 loop.
    if (activeSimdLevel() == SimdLevel::Avx2)
        interleave8Avx2(cb, cr, to, count);
    else
        interleave8Sse2(cb, cr, to, count);
#else
    interleave8Tail(cb, cr, to, 0, count);
#endif
}

void interleaveChroma16(const uint8_t* cb, const uint8_t* cr, uint8_t* to, uint32_t count, unsigned shift)
{
#if defined(__x86_64__)
    if (activeSimdLevel() == SimdLevel::Avx2)
        interleave16Avx2(cb, cr, to, count, shift);
    else
        interleave16Sse2(cb, cr, to, count, shift);
#else
    // Starting at 0 makes the tail convert the full row.
    interleave16Tail(cb, cr, to, 0, count, shift);
#endif
}

} // namespace media
