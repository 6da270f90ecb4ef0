#include "lzfse/FseBlockWriter.h"

#include "lzfse/FseBits.h"
#include "lzfse/FseBlock.h"
#include "lzfse/FseTables.h"
#include "lzfse/LittleEndian.h"
#include "lzfse/LzfseFormat.h"

#include <array>

namespace lzfse {
namespace {

using namespace format;

// The class (symbol) of an L, M or D value: the last whose base is not above it.
template<typename Value>
std::uint32_t classOf(Value value, std::span<const std::int32_t> base)
{
    std::uint32_t symbol = 0;
    while (symbol + 1 < base.size() && base[symbol + 1] <= static_cast<std::int32_t>(value))
        ++symbol;
    return symbol;
}

} // namespace

std::vector<std::uint8_t> writeV2Block(std::span<const std::uint8_t> input, const std::vector<LzSequence>& sequences)
{
    // The literals, padded to whole groups of four, and the triples as the decoder reads them:
    // a distance equal to the previous one is sent as 0; a literal-only triple repeats the
    // distance in force (or takes 1, which any output of one byte allows).
    std::vector<std::uint8_t> literals;
    struct Triple {
        std::uint32_t l, m, d;
    };
    std::vector<Triple> triples;
    std::size_t at = 0;
    std::uint32_t previous = 0;
    for (const LzSequence& sequence : sequences) {
        literals.insert(literals.end(), input.begin() + static_cast<std::ptrdiff_t>(at),
                        input.begin() + static_cast<std::ptrdiff_t>(at + sequence.literals));
        at += sequence.literals + sequence.match;
        std::uint32_t l = sequence.literals;
        while (l > MaxL) {
            const std::uint32_t d = previous == 0 ? 1 : previous;
            triples.push_back({MaxL, 0, d == previous ? 0 : d});
            previous = d;
            l -= MaxL;
        }
        std::uint32_t d = sequence.match == 0 ? (previous == 0 ? 1 : previous) : sequence.distance;
        triples.push_back({l, sequence.match, d == previous ? 0 : d});
        previous = d;
    }
    while (literals.size() % 4 != 0)
        literals.push_back(0);

    std::array<std::uint32_t, LiteralSymbols> literalCounts{};
    for (const std::uint8_t byte : literals)
        ++literalCounts[byte];
    std::array<std::uint32_t, LSymbols> lCounts{};
    std::array<std::uint32_t, MSymbols> mCounts{};
    std::array<std::uint32_t, DSymbols> dCounts{};
    for (const Triple& t : triples) {
        ++lCounts[classOf(t.l, LBase)];
        ++mCounts[classOf(t.m, MBase)];
        ++dCounts[classOf(t.d, DBase)];
    }
    const auto literalFreq = normalizedFrequencies(literalCounts, LiteralStates);
    const auto lFreq = normalizedFrequencies(lCounts, LStates);
    const auto mFreq = normalizedFrequencies(mCounts, MStates);
    const auto dFreq = normalizedFrequencies(dCounts, DStates);

    // The encoders run backwards over what the decoder reads forwards.
    FseBlockHeader header;
    ForwardBitWriter literalOut;
    {
        const FseEncoder coder(LiteralStates, literalFreq);
        std::array<std::uint32_t, 4> states{};
        for (std::size_t i = literals.size(); i > 0; i -= 4)
            for (std::size_t q = 4; q-- > 0;) {
                std::uint32_t bits = 0;
                int count = 0;
                states[q] = coder.encode(states[q], literals[i - 4 + q], bits, count);
                literalOut.push(bits, count);
            }
        for (std::size_t q = 0; q < 4; ++q)
            header.literalStates[q] = static_cast<std::uint16_t>(states[q]);
    }
    ForwardBitWriter lmdOut;
    {
        const FseEncoder lCoder(LStates, lFreq);
        const FseEncoder mCoder(MStates, mFreq);
        const FseEncoder dCoder(DStates, dFreq);
        std::uint32_t lState = 0;
        std::uint32_t mState = 0;
        std::uint32_t dState = 0;
        const auto put = [&lmdOut](const FseEncoder& coder, std::uint32_t& state, std::uint32_t value,
                                   std::span<const std::int32_t> base, std::span<const std::uint8_t> extra) {
            const std::uint32_t symbol = classOf(value, base);
            std::uint32_t bits = 0;
            int count = 0;
            state = coder.encode(state, static_cast<int>(symbol), bits, count);
            const std::uint32_t valueBits = extra[symbol];
            lmdOut.push((bits << valueBits) | (value - static_cast<std::uint32_t>(base[symbol])),
                        count + static_cast<int>(valueBits));
        };
        for (std::size_t i = triples.size(); i-- > 0;) {
            put(dCoder, dState, triples[i].d, DBase, DExtraBits);
            put(mCoder, mState, triples[i].m, MBase, MExtraBits);
            put(lCoder, lState, triples[i].l, LBase, LExtraBits);
        }
        header.lState = static_cast<std::uint16_t>(lState);
        header.mState = static_cast<std::uint16_t>(mState);
        header.dState = static_cast<std::uint16_t>(dState);
    }
    int literalFinal = 0;
    int lmdFinal = 0;
    const auto literalBytes = literalOut.finish(literalFinal);
    const auto lmdBytes = lmdOut.finish(lmdFinal);

    ForwardBitWriter tables;
    for (const auto* freq : {&lFreq, &mFreq, &dFreq, &literalFreq})
        for (const std::uint16_t value : *freq)
            writePackedFrequency(tables, value);
    int tablesFinal = 0;
    const auto tableBytes = tables.finish(tablesFinal);

    const auto pack = [](std::uint64_t value, int offset) { return value << offset; };
    const std::uint64_t v0 = pack(literals.size(), 0) | pack(literalBytes.size(), 20) | pack(triples.size(), 40) |
                             pack(static_cast<std::uint64_t>(literalFinal + 7), 60);
    const std::uint64_t v1 = pack(header.literalStates[0], 0) | pack(header.literalStates[1], 10) |
                             pack(header.literalStates[2], 20) | pack(header.literalStates[3], 30) |
                             pack(lmdBytes.size(), 40) | pack(static_cast<std::uint64_t>(lmdFinal + 7), 60);
    const std::uint64_t v2 = pack(V2FixedHeaderBytes + tableBytes.size(), 0) | pack(header.lState, 32) |
                             pack(header.mState, 42) | pack(header.dState, 52);

    std::vector<std::uint8_t> block;
    const auto put64 = [&block](std::uint64_t value) {
        put32(block, static_cast<std::uint32_t>(value));
        put32(block, static_cast<std::uint32_t>(value >> 32));
    };
    put32(block, FseV2Magic);
    put32(block, static_cast<std::uint32_t>(input.size()));
    put64(v0);
    put64(v1);
    put64(v2);
    block.insert(block.end(), tableBytes.begin(), tableBytes.end());
    block.insert(block.end(), literalBytes.begin(), literalBytes.end());
    block.insert(block.end(), lmdBytes.begin(), lmdBytes.end());
    return block;
}

} // namespace lzfse
