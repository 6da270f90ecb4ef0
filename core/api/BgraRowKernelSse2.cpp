#include "api/BgraRowKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace api {

#if defined(__SSE2__)
namespace {

// Bytes B, G, R, A of four pixels from their 32-bit sums: both packs saturate, which is the
// clamp to 0..255; the two unpacks turn planes into pixels.
inline __m128i packPixels(__m128i blue, __m128i green, __m128i red)
{
    const int shift = media::FixedPointLuma::fractionBits;
    const __m128i alpha = _mm_set1_epi32(255);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(_mm_srai_epi32(blue, shift), _mm_srai_epi32(red, shift)),
                                           _mm_packs_epi32(_mm_srai_epi32(green, shift), alpha));
    const __m128i pairs = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 8));
    return _mm_unpacklo_epi16(pairs, _mm_srli_si128(pairs, 8));
}

inline __m128i lumaOf(const Sdr8BitBgraTables& t, const std::uint8_t* row)
{
    return _mm_setr_epi32(t.luma.values[row[0]], t.luma.values[row[1]], t.luma.values[row[2]], t.luma.values[row[3]]);
}

} // namespace

void convertRowPairSse2(const Sdr8BitBgraTables& t, const BgraRowPair& p)
{
    std::uint32_t x = 0;
    for (; x + 4 <= p.width; x += 4) {
        const std::uint8_t cb0 = p.cbCr[x], cr0 = p.cbCr[x + 1], cb1 = p.cbCr[x + 2], cr1 = p.cbCr[x + 3];
        const __m128i blue = _mm_setr_epi32(t.blue[cb0], t.blue[cb0], t.blue[cb1], t.blue[cb1]);
        const std::int32_t g0 = t.green[cr0 << 8 | cb0], g1 = t.green[cr1 << 8 | cb1];
        const __m128i green = _mm_setr_epi32(g0, g0, g1, g1);
        const __m128i red = _mm_setr_epi32(t.red[cr0], t.red[cr0], t.red[cr1], t.red[cr1]);
        const __m128i top = lumaOf(t, p.top + x);
        const __m128i bottom = lumaOf(t, p.bottom + x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p.outTop + x),
                         packPixels(_mm_add_epi32(top, blue), _mm_add_epi32(top, green), _mm_add_epi32(top, red)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p.outBottom + x),
                         packPixels(_mm_add_epi32(bottom, blue), _mm_add_epi32(bottom, green),
                                    _mm_add_epi32(bottom, red)));
        if (Sdr8BitBgraTables::onBoundary(g0 | g1)) [[unlikely]]
            convertRowPairTail(t, p, x, x + 4);
    }
    convertRowPairTail(t, p, x, p.width);
}
#else
void convertRowPairSse2(const Sdr8BitBgraTables& t, const BgraRowPair& p)
{
    convertRowPairTail(t, p, 0, p.width);
}
#endif

} // namespace api
