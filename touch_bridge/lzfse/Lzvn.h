#pragma once
// LZVN, the byte-oriented LZ form LZFSE uses for small blocks: opcodes that carry a few literals,
// a match length and a distance (or reuse the previous distance), ended by an end-of-stream
// opcode and its padding.
#include "lzfse/LzParse.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lzfse {

// Appends the block's `rawBytes` decoded bytes to `out`; matches may reach back into what
// earlier blocks wrote there. Throws LzfseError on an undefined opcode, a distance before the
// output's start, a block that ends early or yields another size.
void decodeLzvnBlock(std::span<const std::uint8_t> payload, std::size_t rawBytes, std::vector<std::uint8_t>& out);

// The LZVN payload of a parse of `input`, end-of-stream opcode included. Distances must be
// below LzvnMaxDistance.
std::vector<std::uint8_t> encodeLzvn(std::span<const std::uint8_t> input, const std::vector<LzSequence>& sequences);

inline constexpr std::uint32_t LzvnMaxDistance = 0xFFFF;

} // namespace lzfse
