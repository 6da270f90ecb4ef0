#pragma once
// Writing one entropy-coded block: the literals and L, M, D triples of an LZ parse, their
// frequencies normalised to the coders' states, both streams encoded backwards, and the header
// with its tables packed.
#include "lzfse/LzParse.h"

#include <cstdint>
#include <span>
#include <vector>

namespace lzfse {

// A block with packed tables ("bvx2") for `sequences`, which cover `input` and stay within the
// per-block limits; a distance may reach back into the output of earlier blocks.
std::vector<std::uint8_t> writeV2Block(std::span<const std::uint8_t> input, const std::vector<LzSequence>& sequences);

} // namespace lzfse
