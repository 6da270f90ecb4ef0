#pragma once
#include "media/DecodedFrame.h"

#include <cstdint>
#include <span>

namespace media {

// Fills the destination with an 8-bit full-range BT.709 NV12 picture of exactly width × height
// (luma plane, then the interleaved chroma plane, rows of `width` bytes): the frame scaled down
// to fit (never enlarged), centred on black. False, destination untouched, when the request or
// the frame is unusable.
bool copyFrameToNv12(const DecodedFrame& frame, std::span<uint8_t> destination, uint32_t width, uint32_t height);

} // namespace media
