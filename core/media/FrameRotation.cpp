#include "media/FrameRotation.h"

#include "media/CpuFrameMaterializer.h"
#include "media/FrameGeometry.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace media {
namespace {

// Tiles keep both the rows read and the rows written in cache while a plane is transposed.
constexpr uint32_t tileSize = 64;

template <uint32_t SampleBytes>
void rotateTiled(uint32_t turns, const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                 size_t sourceStride, size_t destinationStride)
{
    for (uint32_t tileY = 0; tileY < height; tileY += tileSize) {
        const uint32_t endY = std::min(height, tileY + tileSize);
        for (uint32_t tileX = 0; tileX < width; tileX += tileSize) {
            const uint32_t endX = std::min(width, tileX + tileSize);
            for (uint32_t y = tileY; y < endY; ++y) {
                const uint8_t* row = source + y * sourceStride;
                for (uint32_t x = tileX; x < endX; ++x) {
                    size_t column = 0;
                    size_t targetRow = 0;
                    if (turns == 1) {
                        column = height - 1 - y, targetRow = x;
                    } else if (turns == 2) {
                        column = width - 1 - x, targetRow = height - 1 - y;
                    } else {
                        column = y, targetRow = width - 1 - x;
                    }
                    std::memcpy(destination + targetRow * destinationStride + column * SampleBytes,
                                row + size_t(x) * SampleBytes, SampleBytes);
                }
            }
        }
    }
}

void rotateHalfTurn(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                    size_t sourceStride, size_t destinationStride, uint32_t sampleBytes)
{
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* from = source + size_t(y) * sourceStride;
        uint8_t* to = destination + size_t(height - 1 - y) * destinationStride;
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(to + size_t(width - 1 - x) * sampleBytes, from + size_t(x) * sampleBytes, sampleBytes);
    }
}

} // namespace

void rotatePlane(uint32_t quarterTurns, const uint8_t* source, uint8_t* destination, uint32_t width,
                 uint32_t height, size_t sourceStride, size_t destinationStride, uint32_t bytesPerSample)
{
    const uint32_t turns = quarterTurns % 4;
    if (turns == 0) {
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(destination + y * destinationStride, source + y * sourceStride, size_t(width) * bytesPerSample);
        return;
    }
    if (turns == 2) {
        rotateHalfTurn(source, destination, width, height, sourceStride, destinationStride, bytesPerSample);
        return;
    }
    switch (bytesPerSample) {
    case 1:
        return rotateTiled<1>(turns, source, destination, width, height, sourceStride, destinationStride);
    case 2:
        return rotateTiled<2>(turns, source, destination, width, height, sourceStride, destinationStride);
    case 4:
        return rotateTiled<4>(turns, source, destination, width, height, sourceStride, destinationStride);
    default:
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const size_t column = turns == 1 ? height - 1 - y : y;
                const size_t targetRow = turns == 1 ? x : width - 1 - x;
                std::memcpy(destination + targetRow * destinationStride + column * bytesPerSample,
                            source + y * sourceStride + size_t(x) * bytesPerSample, bytesPerSample);
            }
    }
}

bool rotateFrame(DecodedFrame& frame, uint32_t quarterTurns)
{
    const uint32_t turns = quarterTurns % 4;
    if (turns == 0)
        return true;
    if (frame.bytes.empty() && frame.sharedTexture && !materializeCpuFrame(frame))
        return false;
    const uint32_t sample = bytesPerSample(frame.pixelFormat);
    if (frame.width < 1 || frame.height < 1 || frame.stride <= 0 ||
        uint64_t(frame.stride) < uint64_t(roundUpToEven(frame.width)) * sample)
        return false;
    const auto planes = locateFramePlanes(frame);
    if (!planes)
        return false;

    const bool swaps = turns % 2 == 1;
    const uint32_t newWidth = swaps ? frame.height : frame.width;
    const uint32_t newHeight = swaps ? frame.width : frame.height;
    if (newWidth > maxFrameDimension || newHeight > maxFrameDimension)
        return false;
    const uint64_t newStride = uint64_t(roundUpToEven(newWidth)) * sample;
    const uint64_t newSize = (newHeight + halfRoundedUp(newHeight)) * newStride;
    if (newSize > std::numeric_limits<uint32_t>::max())
        return false;

    std::vector<uint8_t> rotated(newSize, 0);
    const size_t stride = planes->stride;
    rotatePlane(turns, frame.bytes.data(), rotated.data(), frame.width, frame.height, stride, newStride, sample);
    rotatePlane(turns, frame.bytes.data() + planes->chromaOffset(), rotated.data() + newHeight * newStride,
                uint32_t(halfRoundedUp(frame.width)), uint32_t(halfRoundedUp(frame.height)), stride, newStride,
                2 * sample);
    frame.width = newWidth;
    frame.height = newHeight;
    frame.stride = int32_t(newStride);
    frame.bytes = std::move(rotated);
    frame.sharedTexture.reset();
    return true;
}

} // namespace media
