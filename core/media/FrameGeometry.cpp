/*
 * Sizes NV12 and P010 pictures, decides whether a surface may be copied, and finds where a frame's
 * two planes start in memory. Both formats store the luma rows first, then half as many rows of
 * interleaved chroma at the same stride, hence the height + ceil(height / 2) rows used throughout.
 * locateFramePlanes resolves owned and borrowed memory alike, and contiguousFrameBytes relies on
 * it to pack borrowed planes into one block.
 */
#include "media/FrameGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace media {

std::optional<uint32_t> nv12FrameSize(uint32_t width, uint32_t height)
{
    if (width < 1 || width > maxFrameDimension || height < 1 || height > maxFrameDimension)
        return std::nullopt;
    // A 5 × 3 picture takes 6 × (3 + 2) = 30 bytes. The largest, 8192 × 12288 = 100663296, fits 32
    // bits, and so does its double in frameByteSize.
    return uint32_t(uint64_t(roundUpToEven(width)) * (height + halfRoundedUp(height)));
}

std::optional<uint32_t> frameByteSize(uint32_t width, uint32_t height, PixelFormat format)
{
    auto size = nv12FrameSize(width, height);
    if (!size)
        return std::nullopt;
    return *size * bytesPerSample(format);
}

SurfaceLayout checkSurfaceLayout(uint32_t visibleWidth, uint32_t visibleHeight, uint32_t allocatedWidth,
                                 uint32_t allocatedHeight, uint32_t mipLevels, uint32_t arraySize,
                                 uint32_t subresource, uint32_t sampleCount, uint64_t rowPitch,
                                 PixelFormat format)
{
    const auto withinPadding = [](uint64_t visible, uint64_t allocated) {
        // The sum is 64-bit and cannot wrap. For 1080 visible rows, 1080 to 1592 allocated rows
        // pass.
        return visible <= allocated && allocated <= visible + maxSurfacePadding;
    };
    if (visibleWidth < 1 || visibleWidth > maxFrameDimension || visibleHeight < 1 ||
        visibleHeight > maxFrameDimension)
        return {};
    if (!withinPadding(visibleWidth, allocatedWidth) || !withinPadding(visibleHeight, allocatedHeight))
        return {};
    if (mipLevels < 1 || arraySize < 1)
        return {};
    // Subresources are numbered mip + slice * mipLevels, so the remainder test admits just the
    // full-size mip of a slice: with 3 mips and 2 slices, 0 and 3 pass.
    if (uint64_t(subresource) >= uint64_t(mipLevels) * arraySize || subresource % mipLevels != 0)
        return {};
    // A pitch below 2^31 fits a signed 32-bit stride and keeps rowPitch * rows far from
    // overflowing.
    if (sampleCount != 1 || rowPitch < 1 || rowPitch >= (uint64_t(1) << 31))
        return {};
    const uint64_t rowBytes = uint64_t(roundUpToEven(allocatedWidth)) * bytesPerSample(format);
    if (rowBytes > rowPitch)
        return {};
    if (format == PixelFormat::P010 && rowPitch % 2 != 0)
        return {};
    const uint64_t rows = allocatedHeight + halfRoundedUp(allocatedHeight);
    const uint64_t totalBytes = rowPitch * rows;
    if (totalBytes > maxSurfaceBytes)
        return {};
    return {uint32_t(rowBytes), uint32_t(rows), totalBytes, true};
}

namespace {

bool strideHoldsRows(const DecodedFrame& frame, uint64_t stride)
{
    const uint64_t sample = bytesPerSample(frame.pixelFormat);
    const uint64_t lumaRowBytes = uint64_t(frame.width) * sample;
    // An odd width makes the chroma row the longer one: 5 NV12 samples need 5 luma bytes but 3
    // pairs, 6 bytes, of chroma.
    const uint64_t chromaRowBytes = 2 * sample * halfRoundedUp(frame.width);
    return stride >= std::max(lumaRowBytes, chromaRowBytes);
}

} // namespace

std::optional<FramePlanes> locateFramePlanes(const DecodedFrame& frame)
{
    const uint64_t stride = uint64_t(std::abs(int64_t(frame.stride)));
    if (stride == 0)
        return std::nullopt;
    // Borrowed memory comes as two plane pointers without a byte count, so the stride is the one
    // size that can be checked.
    if (frame.bytes.empty() && frame.held.owner) {
        if (frame.held.luma == nullptr || frame.held.chroma == nullptr || !strideHoldsRows(frame, stride))
            return std::nullopt;
        return FramePlanes{uint32_t(stride), frame.height, frame.held.luma, frame.held.chroma};
    }
    const uint64_t size = frame.bytes.size();
    const auto planeRows = [](uint64_t lumaRows) { return lumaRows + halfRoundedUp(lumaRows); };
    // Recovers the allocated height from the byte count, because chroma starts after any padding
    // rows. With stride 1920 and 3133440 bytes this gives 1088, so a 1080-row picture finds its
    // chroma at row 1088. If the result does not fit, the visible height is used.
    const uint64_t candidate = 2 * size / (3 * stride);
    uint64_t lumaRows = frame.height;
    if (candidate >= frame.height && planeRows(candidate) * stride <= size)
        lumaRows = candidate;
    if (planeRows(lumaRows) * stride > size)
        return std::nullopt;
    if (!strideHoldsRows(frame, stride))
        return std::nullopt;
    const uint8_t* luma = frame.bytes.data();
    return FramePlanes{uint32_t(stride), uint32_t(lumaRows), luma, luma + lumaRows * stride};
}

std::vector<uint8_t> contiguousFrameBytes(const DecodedFrame& frame)
{
    if (!frame.bytes.empty())
        return frame.bytes;
    const auto planes = locateFramePlanes(frame);
    if (!planes)
        return {};
    const size_t stride = planes->stride;
    const size_t sample = bytesPerSample(frame.pixelFormat);
    const size_t lumaRowBytes = size_t(frame.width) * sample;
    const size_t chromaRowBytes = 2 * sample * halfRoundedUp(frame.width);
    const size_t chromaRows = halfRoundedUp(frame.height);
    // The loops copy visible bytes alone, so the zero fill is what gives the padding a fixed value
    // when whole frames are compared.
    std::vector<uint8_t> bytes((size_t(frame.height) + chromaRows) * stride, 0);
    for (size_t y = 0; y < frame.height; ++y)
        std::memcpy(bytes.data() + y * stride, planes->luma + y * stride, lumaRowBytes);
    uint8_t* chroma = bytes.data() + size_t(frame.height) * stride;
    for (size_t y = 0; y < chromaRows; ++y)
        std::memcpy(chroma + y * stride, planes->chroma + y * stride, chromaRowBytes);
    return bytes;
}

} // namespace media
