#pragma once
// LZFSE streams: a sequence of blocks (stored, LZVN, or entropy-coded LZ with plain or packed
// tables) closed by an end-of-stream block.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lzfse {

// The decoded bytes. Throws LzfseError when the stream is truncated or corrupt, or when it
// would decode to more than `maxOutput` bytes; nothing is read or written out of bounds.
std::vector<std::uint8_t> decode(std::span<const std::uint8_t> stream, std::size_t maxOutput);

// A stream that decodes to `input`: LZVN for small inputs, entropy-coded blocks for larger
// ones, a stored block where neither is smaller.
std::vector<std::uint8_t> encode(std::span<const std::uint8_t> input);

} // namespace lzfse
