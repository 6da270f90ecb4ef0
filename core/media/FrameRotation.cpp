/*
 * Turns pictures by quarter turns, a plane at a time, moving eight-byte words where it can and
 * single samples at the edges. rotateFrame makes sure the pixels are in CPU memory, checks the
 * layout, rotates luma and chroma into a new buffer and then swaps that buffer into the frame.
 * rotatePlane picks a template by sample size, so that shifts and block sizes are compile-time
 * constants. The word paths depend on little-endian order; elsewhere the blocked area shrinks to
 * nothing and the edge loops do the whole job with the same result.
 */
#include "media/FrameRotation.h"

#include "media/CpuFrameMaterializer.h"
#include "media/FrameGeometry.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace media {
namespace {

// Expects turns of 1, 2 or 3; width and height are those of the source. In a plane 3 wide and 2
// high, sample (0, 0) goes to column 1 of row 0 for one turn, to column 2 of row 1 for two, and to
// column 0 of row 2 for three.
void rotateOneSample(uint32_t turns, const uint8_t* source, uint8_t* destination, uint32_t x, uint32_t y,
                     uint32_t width, uint32_t height, size_t sourceStride, size_t destinationStride, size_t sampleBytes)
{
    const size_t column = turns == 1 ? height - 1 - y : turns == 2 ? width - 1 - x : y;
    const size_t targetRow = turns == 1 ? x : turns == 2 ? height - 1 - y : width - 1 - x;
    std::memcpy(destination + targetRow * destinationStride + column * sampleBytes,
                source + y * sourceStride + size_t(x) * sampleBytes, sampleBytes);
}

// memcpy lets the word start at any address; a cast pointer would need eight-byte alignment, which
// strides and odd columns do not give.
uint64_t loadWord(const uint8_t* at)
{
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

void storeWord(uint8_t* at, uint64_t word)
{
    std::memcpy(at, &word, sizeof word);
}

// Eight-byte words hold 8 / SampleBytes samples each, the first sample in the lowest bits (so
// little-endian only). Transposing a square of such words swaps ever larger sub-squares
// between row pairs: a handful of shifts and masks per word instead of one move per sample.
constexpr bool wordsAreLittleEndian = std::endian::native == std::endian::little;

// Swaps the samples at odd positions (in units of Shift bits) of the upper word with those at
// even positions of the lower one.
template <unsigned Shift>
[[gnu::always_inline]] inline void swapSubsquares(uint64_t& upper, uint64_t& lower)
{
    // The mask keeps the low half of each pair of positions. With Shift 8, upper a0 a1 a2 a3 … and
    // lower b0 b1 b2 b3 … become a0 b0 a2 b2 … and a1 b1 a3 b3 …, which transposes the 2 × 2
    // squares.
    constexpr uint64_t mask = Shift == 8 ? 0x00FF00FF00FF00FFull : Shift == 16 ? 0x0000FFFF0000FFFFull : 0xFFFFFFFFull;
    // Holds the bitwise difference of the two groups; XORing it into both sides exchanges them
    // without a further copy.
    const uint64_t swapped = ((upper >> Shift) ^ lower) & mask;
    lower ^= swapped;
    upper ^= swapped << Shift;
}

// In line, so that the words never leave their registers.
template <size_t SampleBytes>
[[gnu::always_inline]] inline void transposeWords(uint64_t (&rows)[8 / SampleBytes])
{
    // Eight words of eight bytes take three stages, pairing rows 1, 2 and 4 apart: 12 swaps
    // instead of 64 single moves.
    if constexpr (SampleBytes == 1) {
        for (size_t r = 0; r < 8; r += 2)
            swapSubsquares<8>(rows[r], rows[r + 1]);
        swapSubsquares<16>(rows[0], rows[2]), swapSubsquares<16>(rows[1], rows[3]);
        swapSubsquares<16>(rows[4], rows[6]), swapSubsquares<16>(rows[5], rows[7]);
        for (size_t r = 0; r < 4; ++r)
            swapSubsquares<32>(rows[r], rows[r + 4]);
    } else if constexpr (SampleBytes == 2) {
        swapSubsquares<16>(rows[0], rows[1]), swapSubsquares<16>(rows[2], rows[3]);
        swapSubsquares<32>(rows[0], rows[2]), swapSubsquares<32>(rows[1], rows[3]);
    } else {
        swapSubsquares<32>(rows[0], rows[1]);
    }
}

// Calls step(0) … step(Count - 1) written out in line, so that a block of words stays in
// registers.
template <size_t Count, typename Step>
void unrolled(Step&& step)
{
    [&]<size_t... Index>(std::index_sequence<Index...>) {
        (step(Index), ...);
    }(std::make_index_sequence<Count>{});
}

// A quarter turn goes tile by tile (64 source rows by 64 bytes stay in the first-level cache
// with their destination), each tile as squares of 8 / SampleBytes words. Clockwise, source
// column x becomes destination row x read bottom-up; the other way, row width - 1 - x read
// top-down.
template <size_t SampleBytes, bool Clockwise>
void rotateQuarter(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                   size_t sourceStride, size_t destinationStride)
{
    // A tile is a whole number of blocks (64 and 8 samples for one-byte samples, 16 and 2 for
    // four-byte ones), so clipping it to the blocked area still leaves whole blocks.
    constexpr uint32_t block = 8 / SampleBytes;
    constexpr uint32_t tile = 64 / SampleBytes;
    // Rounded down to whole blocks: 1921 one-byte samples give 1920. Zero on big-endian machines
    // sends the whole plane through the last loop.
    const uint32_t blockedWidth = wordsAreLittleEndian ? width / block * block : 0;
    const uint32_t blockedHeight = wordsAreLittleEndian ? height / block * block : 0;
    for (uint32_t ty = 0; ty < blockedHeight; ty += tile) {
        const uint32_t tileBottom = std::min(ty + tile, blockedHeight);
        for (uint32_t tx = 0; tx < blockedWidth; tx += tile) {
            const uint32_t tileRight = std::min(tx + tile, blockedWidth);
            for (uint32_t y0 = ty; y0 < tileBottom; y0 += block) {
                const uint8_t* from = source + y0 * sourceStride;
                // Clockwise, source row y lands in column height - 1 - y, so rows y0 to y0 + block
                // - 1 fill the columns starting at height - block - y0. With height 16 and block
                // 8, the first block goes to columns 8 to 15. The subtraction cannot wrap, as y0 +
                // block is at most blockedHeight.
                const size_t column = (Clockwise ? height - block - y0 : y0) * SampleBytes;
                for (uint32_t x0 = tx; x0 < tileRight; x0 += block) {
                    uint64_t rows[block];
                    unrolled<block>([&](size_t r) {
                        // Loading the rows bottom-up puts the lowest source row leftmost after the
                        // transpose, which makes it a clockwise turn instead of a mirror image.
                        rows[Clockwise ? block - 1 - r : r] = loadWord(from + r * sourceStride + x0 * SampleBytes);
                    });
                    transposeWords<SampleBytes>(rows);
                    unrolled<block>([&](size_t i) {
                        // After the transpose, word i holds source column x0 + i. Clockwise that
                        // is also its row; the other way rows count from the bottom.
                        const size_t targetRow = Clockwise ? x0 + i : width - 1 - x0 - i;
                        storeWord(destination + targetRow * destinationStride + column, rows[i]);
                    });
                }
            }
        }
    }
    // Covers what the blocks left: the right-hand strip beside them and the full rows below. A 10
    // × 9 plane of bytes has one 8 × 8 block, then 8 × 2 + 10 = 26 samples here.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = y < blockedHeight ? blockedWidth : 0; x < width; ++x)
            rotateOneSample(Clockwise ? 1 : 3, source, destination, x, y, width, height, sourceStride,
                            destinationStride, SampleBytes);
}

// The samples of a word in the opposite order.
template <size_t SampleBytes>
uint64_t reverseSamples(uint64_t word)
{
    // Swaps halves, then quarters, then bytes: 01234567 becomes 45670123, 67452301, 76543210.
    // Larger samples stop earlier, so their own bytes keep their order.
    word = (word << 32) | (word >> 32);
    if constexpr (SampleBytes < 4)
        word = ((word & 0x0000FFFF0000FFFFull) << 16) | ((word >> 16) & 0x0000FFFF0000FFFFull);
    if constexpr (SampleBytes < 2)
        word = ((word & 0x00FF00FF00FF00FFull) << 8) | ((word >> 8) & 0x00FF00FF00FF00FFull);
    return word;
}

template <size_t SampleBytes>
void rotateHalf(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height, size_t sourceStride,
                size_t destinationStride)
{
    constexpr uint32_t block = 8 / SampleBytes;
    const uint32_t blockedWidth = wordsAreLittleEndian ? width / block * block : 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* from = source + size_t(y) * sourceStride;
        uint8_t* to = destination + size_t(height - 1 - y) * destinationStride;
        // A block at x lands mirrored at width - block - x. With width 10 and one-byte samples,
        // columns 0 to 7 fill 9 down to 2, and the loop below puts columns 8 and 9 into 1 and 0.
        for (uint32_t x = 0; x < blockedWidth; x += block)
            storeWord(to + size_t(width - block - x) * SampleBytes,
                      reverseSamples<SampleBytes>(loadWord(from + size_t(x) * SampleBytes)));
        for (uint32_t x = blockedWidth; x < width; ++x)
            std::memcpy(to + size_t(width - 1 - x) * SampleBytes, from + size_t(x) * SampleBytes, SampleBytes);
    }
}

template <size_t SampleBytes>
void rotateSamples(uint32_t turns, const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                   size_t sourceStride, size_t destinationStride)
{
    if (turns == 2)
        rotateHalf<SampleBytes>(source, destination, width, height, sourceStride, destinationStride);
    else if (turns == 1)
        rotateQuarter<SampleBytes, true>(source, destination, width, height, sourceStride, destinationStride);
    else
        rotateQuarter<SampleBytes, false>(source, destination, width, height, sourceStride, destinationStride);
}

} // namespace

// The planes must not overlap, and for an odd number of turns the destination needs room for width
// rows of height samples. A sample is moved whole, so a chroma pair has to be passed as one sample
// of double size.
void rotatePlane(uint32_t quarterTurns, const uint8_t* source, uint8_t* destination, uint32_t width,
                 uint32_t height, size_t sourceStride, size_t destinationStride, uint32_t bytesPerSample)
{
    const uint32_t turns = quarterTurns % 4;
    if (turns == 0) {
        // Copies row by row because the strides may differ; destination padding is left as it was.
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
    // A frame that exists just as a shared texture has nothing to read here until its pixels are
    // brought into CPU memory.
    if (!frame.hasCpuPlanes() && frame.sharedTexture && !materializeCpuFrame(frame))
        return false;
    const uint32_t sample = bytesPerSample(frame.pixelFormat);
    // locateFramePlanes takes the absolute value of the stride, so negative strides have to be
    // refused here.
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
    // 1920 × 1080 NV12 turned once becomes 1080 × 1920 with stride 1080 and (1920 + 960) × 1080 =
    // 3110400 bytes. The old padding is not carried over.
    const uint64_t newStride = uint64_t(roundUpToEven(newWidth)) * sample;
    const uint64_t newSize = (newHeight + halfRoundedUp(newHeight)) * newStride;
    if (newSize > std::numeric_limits<uint32_t>::max())
        return false;

    // The zero fill sets the spare column of an odd width: 5 samples in a stride of 6 leave one
    // byte that no copy reaches.
    std::vector<uint8_t> rotated(newSize, 0);
    const size_t stride = planes->stride;
    rotatePlane(turns, planes->luma, rotated.data(), frame.width, frame.height, stride, newStride, sample);
    // U and V travel together as one sample of twice the size; rotating single bytes would tear
    // the pairs apart. For 1920 × 1080, 960 × 540 pairs become 540 × 960.
    rotatePlane(turns, planes->chroma, rotated.data() + newHeight * newStride,
                uint32_t(halfRoundedUp(frame.width)), uint32_t(halfRoundedUp(frame.height)), stride, newStride,
                2 * sample);
    frame.width = newWidth;
    frame.height = newHeight;
    frame.stride = int32_t(newStride);
    // Has to follow both rotations, because planes may point into the old bytes. The borrowed
    // planes and the texture go too, as they still show the unrotated picture.
    frame.bytes = std::move(rotated);
    frame.held = {};
    frame.sharedTexture.reset();
    return true;
}

} // namespace media
