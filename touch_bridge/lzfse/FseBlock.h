#pragma once
// A compressed LZFSE block: its header (packed or plain tables) and the two entropy-coded
// payloads that follow it, the literal bytes in four interleaved streams and the L, M, D
// triples of the matches.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lzfse {

struct FseBlockHeader {
    std::uint32_t rawBytes = 0;
    std::uint32_t literalCount = 0;
    std::uint32_t matchCount = 0;
    std::uint32_t literalPayloadBytes = 0;
    std::uint32_t lmdPayloadBytes = 0;
    int literalBits = 0;
    int lmdBits = 0;
    std::array<std::uint16_t, 4> literalStates{};
    std::uint16_t lState = 0;
    std::uint16_t mState = 0;
    std::uint16_t dState = 0;
    // L, M, D and literal frequencies, in that order.
    std::vector<std::uint16_t> freq;
    std::size_t headerBytes = 0;
};

// The header at the start of `block` (magic included); throws LzfseError when it is truncated
// or out of the format's ranges.
FseBlockHeader readV2Header(std::span<const std::uint8_t> block);
FseBlockHeader readV1Header(std::span<const std::uint8_t> block);

// Appends the block's bytes to `out` from its payload (the bytes after the header).
void decodeFseBlock(const FseBlockHeader& header, std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out);

} // namespace lzfse
