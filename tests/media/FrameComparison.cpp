/*
 * Strips stride and padding from a decoded frame and names the first byte where two such buffers
 * differ, so a test can compare pixels with a reference.
 */
#include "FrameComparison.h"

#include "media/FrameGeometry.h"

#include <cstring>
#include <fmt/format.h>

namespace tavrin::test {

std::vector<uint8_t> packedVisiblePixels(const media::DecodedFrame& frame)
{
    const auto planes = media::locateFramePlanes(frame);
    if (!planes)
        return {};
    const size_t sample = media::bytesPerSample(frame.pixelFormat);
    const size_t lumaRow = frame.width * sample;
    // One Cb and Cr pair serves two columns, rounded up: width 1179 gives 590 pairs, 1180 bytes in
    // NV12 and 2360 in P010.
    const size_t chromaRow = 2 * sample * media::halfRoundedUp(frame.width);
    const size_t chromaRows = media::halfRoundedUp(frame.height);
    std::vector<uint8_t> packed(lumaRow * frame.height + chromaRow * chromaRows);
    uint8_t* to = packed.data();
    for (size_t y = 0; y < frame.height; ++y, to += lumaRow)
        std::memcpy(to, planes->luma + y * planes->stride, lumaRow);
    for (size_t y = 0; y < chromaRows; ++y, to += chromaRow)
        std::memcpy(to, planes->chroma + y * planes->stride, chromaRow);
    return packed;
}

std::string firstDifference(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected)
{
    // Sizes come first, since the loop below indexes both buffers by the length of one.
    if (actual.size() != expected.size())
        return fmt::format("size {} instead of {}", actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i])
            return fmt::format("byte {}: {} instead of {}", i, actual[i], expected[i]);
    return {};
}

} // namespace tavrin::test
