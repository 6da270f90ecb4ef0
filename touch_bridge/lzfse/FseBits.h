#pragma once
// The bit streams of the entropy-coded parts. An encoder appends bits from the lowest bit of the
// first byte up; the decoder reads them back from the last bit written down, so a stream is one
// little-endian number that is consumed from its top. Reading never goes below the stream's
// first bit: corrupt input ends with an LzfseError, never with a read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lzfse {

class BackwardBitReader {
public:
    // `finalBits` is the stream's own count of bits unused in its last byte, as -7 .. 0; the
    // unused bits must be zero.
    BackwardBitReader(std::span<const std::uint8_t> bytes, int finalBits);
    // The next `count` (at most 32) bits, the first written being the lowest.
    std::uint32_t pull(int count);

private:
    std::span<const std::uint8_t> _bytes;
    std::size_t _remaining = 0; // bits not yet read, counted from the stream's start
};

class ForwardBitWriter {
public:
    void push(std::uint32_t value, int count);
    // The bytes, and the final bit count as the reader takes it (-7 .. 0).
    std::vector<std::uint8_t> finish(int& finalBits) const;

private:
    std::vector<std::uint8_t> _bytes;
    std::size_t _bits = 0;
};

} // namespace lzfse
