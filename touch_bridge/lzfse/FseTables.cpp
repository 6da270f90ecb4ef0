#include "lzfse/FseTables.h"

#include "lzfse/LzfseError.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace lzfse {
namespace {

// The number of bits a symbol with frequency `freq` reads in its first states: the shift that
// brings freq << k into [states, 2 * states).
int stateShift(std::uint32_t freq, std::uint32_t states)
{
    return std::countl_zero(freq) - std::countl_zero(states);
}

template<typename Fill>
void forEachState(int states, std::span<const std::uint16_t> freq, Fill fill)
{
    const auto n = static_cast<std::uint32_t>(states);
    std::uint32_t used = 0;
    for (std::size_t symbol = 0; symbol < freq.size(); ++symbol) {
        const std::uint32_t f = freq[symbol];
        if (f == 0)
            continue;
        if (f > n - used)
            throw LzfseError("LZFSE frequency table holds more than its states");
        const int k = stateShift(f, n);
        const std::uint32_t j0 = ((2 * n) >> k) - f;
        for (std::uint32_t j = 0; j < f; ++j) {
            if (j < j0)
                fill(used + j, symbol, k, static_cast<std::int32_t>(((f + j) << k) - n));
            else
                fill(used + j, symbol, k - 1, static_cast<std::int32_t>((j - j0) << (k - 1)));
        }
        used += f;
    }
}

} // namespace

std::vector<SymbolDecoderEntry> symbolDecoderTable(int states, std::span<const std::uint16_t> freq)
{
    std::vector<SymbolDecoderEntry> table(static_cast<std::size_t>(states));
    forEachState(states, freq, [&](std::uint32_t state, std::size_t symbol, int k, std::int32_t delta) {
        table[state] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(symbol), delta};
    });
    return table;
}

std::vector<ValueDecoderEntry> valueDecoderTable(int states, std::span<const std::uint16_t> freq,
                                                 std::span<const std::uint8_t> extraBits,
                                                 std::span<const std::int32_t> base)
{
    std::vector<ValueDecoderEntry> table(static_cast<std::size_t>(states));
    forEachState(states, freq, [&](std::uint32_t state, std::size_t symbol, int k, std::int32_t delta) {
        table[state] = {static_cast<std::uint8_t>(k + extraBits[symbol]), extraBits[symbol], delta, base[symbol]};
    });
    return table;
}

std::uint8_t decodeSymbol(const std::vector<SymbolDecoderEntry>& table, std::uint32_t& state, BackwardBitReader& in)
{
    const SymbolDecoderEntry& entry = table[state];
    state = static_cast<std::uint32_t>(entry.delta) + in.pull(entry.bits);
    return entry.symbol;
}

std::int32_t decodeValue(const std::vector<ValueDecoderEntry>& table, std::uint32_t& state, BackwardBitReader& in)
{
    const ValueDecoderEntry& entry = table[state];
    const std::uint32_t field = in.pull(entry.totalBits);
    state = static_cast<std::uint32_t>(entry.delta) + (field >> entry.valueBits);
    return entry.base + static_cast<std::int32_t>(field & ((1U << entry.valueBits) - 1));
}

std::vector<std::uint16_t> normalizedFrequencies(std::span<const std::uint32_t> counts, int states)
{
    std::vector<std::uint16_t> freq(counts.size(), 0);
    const std::uint64_t total = std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
    if (total == 0)
        return freq;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0)
            continue;
        freq[i] = static_cast<std::uint16_t>(std::max<std::uint64_t>(1, counts[i] * static_cast<std::uint64_t>(states) / total));
        sum += freq[i];
    }
    // Rounding leaves the sum off by a little: the most frequent symbols absorb the difference.
    while (sum != states) {
        std::size_t pick = 0;
        for (std::size_t i = 1; i < freq.size(); ++i)
            if (freq[i] > freq[pick])
                pick = i;
        if (sum < states) {
            freq[pick] = static_cast<std::uint16_t>(freq[pick] + (states - sum));
            sum = states;
        } else {
            const std::int64_t take = std::min<std::int64_t>(sum - states, freq[pick] - 1);
            freq[pick] = static_cast<std::uint16_t>(freq[pick] - take);
            sum -= take;
        }
    }
    return freq;
}

FseEncoder::FseEncoder(int states, std::span<const std::uint16_t> freq)
    : _states(static_cast<std::uint32_t>(states)), _symbols(freq.size())
{
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < freq.size(); ++i) {
        Symbol& symbol = _symbols[i];
        symbol.offset = offset;
        symbol.freq = freq[i];
        offset += freq[i];
        if (symbol.freq == 0)
            continue;
        symbol.k = stateShift(symbol.freq, _states);
        symbol.j0 = ((2 * _states) >> symbol.k) - symbol.freq;
    }
}

std::uint32_t FseEncoder::encode(std::uint32_t state, int symbolIndex, std::uint32_t& bits, int& bitCount) const
{
    const Symbol& symbol = _symbols[static_cast<std::size_t>(symbolIndex)];
    // The decoder's states j < j0 read k bits and reach [(f + j) << k) - n, ...); the others
    // read k - 1 bits and reach [(j - j0) << (k - 1), ...): together they tile [0, n).
    const std::uint32_t x = state + _states;
    std::uint32_t j = 0;
    if (x >= (symbol.freq << symbol.k)) {
        j = (x >> symbol.k) - symbol.freq;
        bitCount = symbol.k;
        bits = x & ((1U << symbol.k) - 1);
    } else {
        j = (state >> (symbol.k - 1)) + symbol.j0;
        bitCount = symbol.k - 1;
        bits = state & ((1U << (symbol.k - 1)) - 1);
    }
    return symbol.offset + j;
}

std::vector<std::uint16_t> readPackedFrequencies(std::span<const std::uint8_t> bytes, std::size_t count)
{
    std::vector<std::uint16_t> values(count, 0);
    // A header without tables leaves every frequency at zero.
    if (bytes.empty())
        return values;
    std::size_t next = 0;
    std::uint64_t accum = 0;
    int accumBits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        while (next < bytes.size() && accumBits <= 56) {
            accum |= std::uint64_t{bytes[next++]} << accumBits;
            accumBits += 8;
        }
        int bits = 0;
        std::uint32_t value = 0;
        if ((accum & 3) == 0) {
            bits = 2;
        } else if ((accum & 3) == 2) {
            bits = 2;
            value = 1;
        } else if ((accum & 7) == 1) {
            bits = 3;
            value = 2;
        } else if ((accum & 7) == 5) {
            bits = 3;
            value = 3;
        } else if ((accum & 7) == 3) {
            bits = 5;
            value = 4 + ((accum >> 3) & 3);
        } else if ((accum & 15) == 7) {
            bits = 8;
            value = 8 + ((accum >> 4) & 15);
        } else {
            bits = 14;
            value = 24 + ((accum >> 4) & 0x3FF);
        }
        if (bits > accumBits)
            throw LzfseError("LZFSE header's frequency tables are truncated");
        values[i] = static_cast<std::uint16_t>(value);
        accum >>= bits;
        accumBits -= bits;
    }
    if (next != bytes.size() || accumBits >= 8)
        throw LzfseError("LZFSE header's frequency tables do not fill the header");
    return values;
}

void writePackedFrequency(ForwardBitWriter& out, std::uint16_t value)
{
    if (value == 0)
        out.push(0, 2);
    else if (value == 1)
        out.push(2, 2);
    else if (value == 2)
        out.push(1, 3);
    else if (value == 3)
        out.push(5, 3);
    else if (value < 8)
        out.push(3U | (static_cast<std::uint32_t>(value - 4) << 3), 5);
    else if (value < 24)
        out.push(7U | (static_cast<std::uint32_t>(value - 8) << 4), 8);
    else
        out.push(15U | (static_cast<std::uint32_t>(value - 24) << 4), 14);
}

} // namespace lzfse
