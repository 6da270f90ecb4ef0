#pragma once
#include <cstdint>

namespace media {

// Both formats carry a luma plane followed by one interleaved Cb/Cr plane at half width and
// half height; P010 holds each 10-bit sample in the high bits of a little-endian u16.
enum class PixelFormat : uint8_t {
    Nv12 = 0,
    P010 = 1,
};

constexpr uint32_t bytesPerSample(PixelFormat format)
{
    return format == PixelFormat::P010 ? 2u : 1u;
}

} // namespace media
