#pragma once
// The finite-state entropy coder of LZFSE. A frequency table gives each symbol as many of the
// coder's states as its frequency, in one run per symbol in symbol order; decoding a symbol
// reads a few bits that pick the next state. The encoder runs the same transitions backwards.
#include "lzfse/FseBits.h"

#include <cstdint>
#include <span>
#include <vector>

namespace lzfse {

struct SymbolDecoderEntry {
    std::uint8_t bits = 0;
    std::uint8_t symbol = 0;
    std::int32_t delta = 0;
};

// For the L, M and D classes: the state bits and the value's extra bits are read as one field.
struct ValueDecoderEntry {
    std::uint8_t totalBits = 0;
    std::uint8_t valueBits = 0;
    std::int32_t delta = 0;
    std::int32_t base = 0;
};

// Throws LzfseError when the frequencies add up to more than `states`; states no symbol owns
// decode as symbol 0 with no bits and lead to state 0.
std::vector<SymbolDecoderEntry> symbolDecoderTable(int states, std::span<const std::uint16_t> freq);
std::vector<ValueDecoderEntry> valueDecoderTable(int states, std::span<const std::uint16_t> freq,
                                                 std::span<const std::uint8_t> extraBits,
                                                 std::span<const std::int32_t> base);

std::uint8_t decodeSymbol(const std::vector<SymbolDecoderEntry>& table, std::uint32_t& state, BackwardBitReader& in);
std::int32_t decodeValue(const std::vector<ValueDecoderEntry>& table, std::uint32_t& state, BackwardBitReader& in);

// Frequencies summing to `states` exactly, each symbol that occurs holding at least one state.
std::vector<std::uint16_t> normalizedFrequencies(std::span<const std::uint32_t> counts, int states);

class FseEncoder {
public:
    FseEncoder(int states, std::span<const std::uint16_t> freq);
    // Encodes `symbol` (which must have a frequency) before the state `state`; returns the state
    // the decoder starts from to decode it, and sets the bits it then reads to reach `state`.
    std::uint32_t encode(std::uint32_t state, int symbol, std::uint32_t& bits, int& bitCount) const;

private:
    struct Symbol {
        std::uint32_t offset = 0;
        std::uint32_t freq = 0;
        int k = 0;
        std::uint32_t j0 = 0;
    };
    std::uint32_t _states;
    std::vector<Symbol> _symbols;
};

// The packed frequency tables of a compressed header: a prefix code of 2 to 14 bits per value.
std::vector<std::uint16_t> readPackedFrequencies(std::span<const std::uint8_t> bytes, std::size_t count);
void writePackedFrequency(ForwardBitWriter& out, std::uint16_t value);

} // namespace lzfse
