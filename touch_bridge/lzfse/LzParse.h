#pragma once
// The LZ parse both compressed forms are written from: runs of literals, each followed by a
// copy of earlier output. Greedy, with one remembered position per 4-byte hash.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lzfse {

struct LzSequence {
    std::uint32_t literals = 0; // bytes taken as they are, before the match
    std::uint32_t match = 0;    // bytes copied; 0 for the trailing literals
    std::uint32_t distance = 0; // how far back the copy starts
};

// Sequences that cover `input` exactly; the last one may carry literals only.
std::vector<LzSequence> parseLz(std::span<const std::uint8_t> input, std::uint32_t maxDistance, std::uint32_t maxMatch);

} // namespace lzfse
