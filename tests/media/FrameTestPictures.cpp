/*
 * Builds frames in memory whose samples are computed from their own coordinates, so a test gets
 * the expected value at any place by calling the same pattern function.
 */
#include "FrameTestPictures.h"

#include "media/FrameGeometry.h"

namespace tavrin::test {
namespace {

void store(media::DecodedFrame& frame, size_t offset, uint32_t value)
{
    if (frame.pixelFormat == media::PixelFormat::P010) {
        // P010 keeps its ten bits at the top of a 16-bit word, low byte first: 255 becomes 0x3FC0,
        // stored as C0 then 3F.
        const auto sample = uint16_t((value % 1024) << 6);
        frame.bytes[offset] = uint8_t(sample);
        frame.bytes[offset + 1] = uint8_t(sample >> 8);
    } else {
        frame.bytes[offset] = uint8_t(value);
    }
}

} // namespace

uint32_t lumaPattern(uint32_t x, uint32_t y) { return (x + 3 * y) % 256; }
uint32_t cbPattern(uint32_t x, uint32_t y) { return (x + 7 * y) % 256; }
uint32_t crPattern(uint32_t x, uint32_t y) { return (5 * x + y) % 256; }

// A non-zero lumaRows must be at least height, because the luma loop writes height rows.
media::DecodedFrame patternFrame(uint32_t width, uint32_t height, media::PixelFormat format, media::ColorRange range,
                                 uint32_t lumaRows)
{
    media::DecodedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixelFormat = format;
    frame.color.range = range;
    const uint32_t sample = media::bytesPerSample(format);
    const size_t stride = size_t(media::roundUpToEven(width)) * sample + 16; // padded rows
    frame.stride = int32_t(stride);
    const uint32_t rows = lumaRows != 0 ? lumaRows : height;
    frame.bytes.assign((rows + media::halfRoundedUp(rows)) * stride, 0xEE);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            store(frame, y * stride + x * sample, lumaPattern(x, y));
    // Chroma starts after the allocated rows, not the visible ones: height 77 with lumaRows 80
    // puts it at row 80.
    const size_t chroma = rows * stride;
    for (uint32_t y = 0; y < media::halfRoundedUp(height); ++y)
        for (uint32_t x = 0; x < media::halfRoundedUp(width); ++x) {
            store(frame, chroma + y * stride + 2 * x * sample, cbPattern(x, y));
            store(frame, chroma + y * stride + (2 * x + 1) * sample, crPattern(x, y));
        }
    return frame;
}

} // namespace tavrin::test
