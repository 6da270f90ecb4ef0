/*
 * Repacks a picture with three separate planes into one with a luma plane and a shared chroma
 * plane. The header's sizes are first checked against each other and the payload; the copy loops
 * then rely on that check and test nothing themselves.
 */
#include "wireless/I420ToNv12.h"

#include <cstring>
#include <new>

namespace capture {
namespace {

constexpr std::uint32_t kMaxSide = 8192;

bool planesFit(const HubMessageHeader& h, std::size_t payloadSize)
{
    // The arithmetic is done in 64 bits because a 32-bit pitch times the height could overflow and
    // make a plane look large enough. Chroma sides round up, so a width of 5 has 3 chroma columns.
    const std::uint64_t w = h.width;
    const std::uint64_t height = h.height;
    const std::uint64_t cw = (w + 1) / 2;
    const std::uint64_t ch = (height + 1) / 2;
    if (w < 1 || w > kMaxSide || height < 1 || height > kMaxSide)
        return false;
    if (h.pitchY < w || h.pitchU < cw || h.pitchV < cw)
        return false;
    if (h.planeYBytes < std::uint64_t{h.pitchY} * height || h.planeUBytes < std::uint64_t{h.pitchU} * ch
        || h.planeVBytes < std::uint64_t{h.pitchV} * ch)
        return false;
    const std::uint64_t total = std::uint64_t{h.planeYBytes} + h.planeUBytes + h.planeVBytes;
    return total <= h.payloadLength && total <= payloadSize;
}

} // namespace

bool convertI420ToNv12(const HubMessageHeader& header, std::span<const std::uint8_t> payload,
                       std::vector<std::uint8_t>& out, std::uint32_t& stride)
{
    if (!planesFit(header, payload.size()))
        return false;
    const std::size_t w = header.width;
    const std::size_t h = header.height;
    const std::size_t cw = (w + 1) / 2;
    const std::size_t ch = (h + 1) / 2;
    const std::size_t outStride = (w + 1) & ~std::size_t{1};
    try {
        // A 5x3 picture gets a stride of 6 and 3 + 2 rows, 30 bytes in all. The zero fill also
        // gives the spare byte at the end of each odd-width luma row a defined value.
        out.assign((h + ch) * outStride, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::uint8_t* y = payload.data();
    // The planes lie back to back, so each start comes from the previous plane's byte size, which
    // may exceed pitch times rows.
    const std::uint8_t* u = y + header.planeYBytes;
    const std::uint8_t* v = u + header.planeUBytes;
    for (std::size_t r = 0; r < h; ++r)
        std::memcpy(out.data() + r * outStride, y + r * header.pitchY, w);
    for (std::size_t r = 0; r < ch; ++r) {
        std::uint8_t* row = out.data() + (h + r) * outStride;
        const std::uint8_t* uRow = u + r * header.pitchU;
        const std::uint8_t* vRow = v + r * header.pitchV;
        for (std::size_t i = 0; i < cw; ++i) {
            // Each chroma pair is stored U first, then V, as NV12 requires.
            row[2 * i] = uRow[i];
            row[2 * i + 1] = vRow[i];
        }
    }
    stride = static_cast<std::uint32_t>(outStride);
    return true;
}

} // namespace capture
