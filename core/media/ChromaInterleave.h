#pragma once
// Planar Cb and Cr rows of a decoded picture into one interleaved NV12 or P010 chroma row, with
// the vector code of the active level (media/SimdLevel.h).
#include <cstdint>

namespace media {

// `count` pairs of bytes.
void interleaveChroma8(const uint8_t* cb, const uint8_t* cr, uint8_t* to, uint32_t count);
// `count` pairs of little-endian 16-bit words, each moved up by `shift` bits (10-bit levels go
// to P010's high bits with a shift of 6).
void interleaveChroma16(const uint8_t* cb, const uint8_t* cr, uint8_t* to, uint32_t count, unsigned shift);

} // namespace media
