#pragma once
#include "media/DecodedFrame.h"

#include <cstdint>

namespace tavrin::test {

// An NV12 or P010 frame whose every sample tells where it is: luma (x + 3y), Cb (x + 7y),
// Cr (5x + y), wrapped to the sample range, with `lumaRows` allocated luma rows (0 = height).
media::DecodedFrame patternFrame(uint32_t width, uint32_t height, media::PixelFormat format,
                                 media::ColorRange range = media::ColorRange::Full, uint32_t lumaRows = 0);
uint32_t lumaPattern(uint32_t x, uint32_t y);
uint32_t cbPattern(uint32_t x, uint32_t y);
uint32_t crPattern(uint32_t x, uint32_t y);

} // namespace tavrin::test
