#pragma once
// Size and layout rules that every producer and consumer of frames applies alike.
#include "media/DecodedFrame.h"
#include "media/PixelFormat.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace media {

inline constexpr uint32_t maxFrameDimension = 8192;
inline constexpr uint32_t maxSurfacePadding = 512;
inline constexpr uint64_t maxSurfaceBytes = 268435456;

constexpr uint32_t roundUpToEven(uint32_t value)
{
    return value + (value & 1u);
}

constexpr uint64_t halfRoundedUp(uint64_t value)
{
    return (value + 1) / 2;
}

// even(width) × (height + ceil(height / 2)); none outside 1..8192 in either dimension.
std::optional<uint32_t> nv12FrameSize(uint32_t width, uint32_t height);
// nv12FrameSize, doubled for P010.
std::optional<uint32_t> frameByteSize(uint32_t width, uint32_t height, PixelFormat format);

struct SurfaceLayout {
    uint32_t rowBytes = 0;
    uint32_t rows = 0;
    uint64_t totalBytes = 0;
    bool ok = false;
};

// Whether a decoder surface of that allocation may be copied into a frame, and how big the
// copy is. When ok is false the other fields carry nothing.
SurfaceLayout checkSurfaceLayout(uint32_t visibleWidth, uint32_t visibleHeight, uint32_t allocatedWidth,
                                 uint32_t allocatedHeight, uint32_t mipLevels, uint32_t arraySize,
                                 uint32_t subresource, uint32_t sampleCount, uint64_t rowPitch,
                                 PixelFormat format);

// Where the planes of a frame are: both rows of `stride` bytes (absolute); `lumaRows` is the
// allocated luma height of a frame that owns its bytes (the chroma plane begins there).
struct FramePlanes {
    uint32_t stride = 0;
    uint32_t lumaRows = 0;
    const uint8_t* luma = nullptr;
    const uint8_t* chroma = nullptr;

    // Both planes' rows, as a frame that owns its bytes lays them out.
    uint64_t byteCount() const { return (uint64_t(lumaRows) + halfRoundedUp(lumaRows)) * stride; }
};

// The planes of a frame, or none when its memory cannot hold the picture its fields describe.
std::optional<FramePlanes> locateFramePlanes(const DecodedFrame& frame);

// The picture as one block, the layout of a frame that owns its bytes: `height` luma rows of the
// frame's stride, then ceil(height / 2) chroma rows, padding zero. For readers that keep or
// compare a whole frame; empty when the frame has no usable planes.
std::vector<uint8_t> contiguousFrameBytes(const DecodedFrame& frame);

} // namespace media
