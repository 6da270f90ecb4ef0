#include "media/FrameRotation.h"

#include "media/CpuFrameMaterializer.h"
#include "media/FrameGeometry.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace media {
namespace {

template <size_t SampleBytes>
struct Sample {
    uint8_t bytes[SampleBytes];
};

void rotateOneSample(uint32_t turns, const uint8_t* source, uint8_t* destination, uint32_t x, uint32_t y,
                     uint32_t width, uint32_t height, size_t sourceStride, size_t destinationStride, size_t sampleBytes)
{
    const size_t column = turns == 1 ? height - 1 - y : turns == 2 ? width - 1 - x : y;
    const size_t targetRow = turns == 1 ? x : turns == 2 ? height - 1 - y : width - 1 - x;
    std::memcpy(destination + targetRow * destinationStride + column * sampleBytes,
                source + y * sourceStride + size_t(x) * sampleBytes, sampleBytes);
}

// A quarter turn moves the plane in blocks of 8 × 8 samples: eight source rows are read and
// eight destination pieces written, each in one run, instead of single scattered samples.
template <size_t SampleBytes>
void rotateQuarter(bool clockwise, const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                   size_t sourceStride, size_t destinationStride)
{
    using S = Sample<SampleBytes>;
    constexpr uint32_t block = 8;
    const uint32_t blockedWidth = width / block * block;
    const uint32_t blockedHeight = height / block * block;
    S rows[block][block];
    S turned[block];
    // Down one strip of eight source columns at a time: the eight destination rows it makes
    // are then written from end to end while they stay in cache.
    for (uint32_t x0 = 0; x0 < blockedWidth; x0 += block) {
        for (uint32_t y0 = 0; y0 < blockedHeight; y0 += block) {
            for (uint32_t r = 0; r < block; ++r)
                std::memcpy(rows[r], source + (y0 + r) * sourceStride + size_t(x0) * SampleBytes, sizeof rows[r]);
            // Clockwise, source column x becomes destination row x read bottom-up; the other
            // way, it becomes row width - 1 - x read top-down.
            const size_t column = clockwise ? height - block - y0 : y0;
            for (uint32_t i = 0; i < block; ++i) {
                for (uint32_t k = 0; k < block; ++k)
                    turned[k] = clockwise ? rows[block - 1 - k][i] : rows[k][i];
                const size_t targetRow = clockwise ? x0 + i : width - 1 - x0 - i;
                std::memcpy(destination + targetRow * destinationStride + column * SampleBytes, turned, sizeof turned);
            }
        }
    }
    const uint32_t turns = clockwise ? 1 : 3;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = y < blockedHeight ? blockedWidth : 0; x < width; ++x)
            rotateOneSample(turns, source, destination, x, y, width, height, sourceStride, destinationStride,
                            SampleBytes);
}

template <size_t SampleBytes>
void rotateHalf(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height, size_t sourceStride,
                size_t destinationStride)
{
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* from = source + size_t(y) * sourceStride;
        uint8_t* to = destination + size_t(height - 1 - y) * destinationStride;
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(to + size_t(width - 1 - x) * SampleBytes, from + size_t(x) * SampleBytes, SampleBytes);
    }
}

template <size_t SampleBytes>
void rotateSamples(uint32_t turns, const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                   size_t sourceStride, size_t destinationStride)
{
    if (turns == 2)
        rotateHalf<SampleBytes>(source, destination, width, height, sourceStride, destinationStride);
    else
        rotateQuarter<SampleBytes>(turns == 1, source, destination, width, height, sourceStride, destinationStride);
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
    switch (bytesPerSample) {
    case 1: return rotateSamples<1>(turns, source, destination, width, height, sourceStride, destinationStride);
    case 2: return rotateSamples<2>(turns, source, destination, width, height, sourceStride, destinationStride);
    case 4: return rotateSamples<4>(turns, source, destination, width, height, sourceStride, destinationStride);
    default:
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                rotateOneSample(turns, source, destination, x, y, width, height, sourceStride, destinationStride,
                                bytesPerSample);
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
