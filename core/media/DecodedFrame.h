#pragma once
// The one picture type of the core. Producers build frames as values; a frame handed to other
// threads is wrapped once in std::shared_ptr<const DecodedFrame> and never changed again.
#include "media/ColorDescription.h"
#include "media/PixelFormat.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace media {

// A GPU copy of a picture that another device can open. No producer on this platform makes
// one; consumers still accept frames that carry only this and read them back first.
struct SharedTexture {
    uint64_t sharedHandle = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat pixelFormat = PixelFormat::Nv12;
};

// Planes that live in memory the frame does not own, such as a decoder's own picture: `owner`
// keeps that memory for as long as any copy of the frame lives, so the luma plane a decoder
// produced is shown without being copied. Both planes are rows of the frame's `stride` bytes.
struct HeldPlanes {
    const uint8_t* luma = nullptr;
    const uint8_t* chroma = nullptr; // ceil(height / 2) interleaved Cb/Cr rows
    std::shared_ptr<const void> owner;
};

// The picture is either in `bytes` (`height` luma rows of `stride` bytes, then ceil(height / 2)
// interleaved Cb/Cr rows starting at the allocated luma height, which may exceed `height`) or in
// `held`. Readers reach the planes only through locateFramePlanes, which knows both.
struct DecodedFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t stride = 0;
    int64_t timestamp = 0;   // 100-nanosecond units
    uint64_t arrivalTime = 0; // steady-clock nanoseconds; decoders leave 0
    PixelFormat pixelFormat = PixelFormat::Nv12;
    ColorDescription color;
    std::vector<uint8_t> bytes;
    HeldPlanes held;
    std::shared_ptr<SharedTexture> sharedTexture;

    bool hasCpuPlanes() const { return !bytes.empty() || held.owner != nullptr; }
};

} // namespace media
