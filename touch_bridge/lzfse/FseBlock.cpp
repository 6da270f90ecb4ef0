#include "lzfse/FseBlock.h"

#include "lzfse/FseTables.h"
#include "lzfse/LittleEndian.h"
#include "lzfse/LzfseError.h"
#include "lzfse/LzfseFormat.h"

#include <numeric>

namespace lzfse {
namespace {

using namespace format;

std::uint16_t load16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint64_t load64(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint64_t{load32(bytes, at)} | (std::uint64_t{load32(bytes, at + 4)} << 32);
}

std::uint32_t field(std::uint64_t word, int offset, int bits)
{
    return static_cast<std::uint32_t>((word >> offset) & ((std::uint64_t{1} << bits) - 1));
}

void checkRanges(const FseBlockHeader& header)
{
    if (header.literalCount > LiteralsPerBlock || header.matchCount > MatchesPerBlock)
        throw LzfseError("LZFSE block holds more literals or matches than a block may");
    if (header.literalCount % 4 != 0)
        throw LzfseError("LZFSE block's literal count is not a multiple of four");
    for (const std::uint16_t state : header.literalStates)
        if (state >= LiteralStates)
            throw LzfseError("LZFSE block's literal coder state is out of range");
    if (header.lState >= LStates || header.mState >= MStates || header.dState >= DStates)
        throw LzfseError("LZFSE block's match coder state is out of range");
}

std::span<const std::uint16_t> freqOf(const FseBlockHeader& header, int first, int count)
{
    return std::span<const std::uint16_t>(header.freq).subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
}

struct EncodedStream {
    std::vector<std::uint8_t> bytes;
    int finalBits = 0;
};

template<typename Value>
std::uint32_t classOf(Value value, std::span<const std::int32_t> base)
{
    std::uint32_t symbol = 0;
    while (symbol + 1 < base.size() && base[symbol + 1] <= static_cast<std::int32_t>(value))
        ++symbol;
    return symbol;
}

} // namespace

FseBlockHeader readV2Header(std::span<const std::uint8_t> block)
{
    if (block.size() < V2FixedHeaderBytes)
        throw LzfseError("LZFSE block header is truncated");
    FseBlockHeader header;
    header.rawBytes = load32(block, 4);
    const std::uint64_t v0 = load64(block, 8);
    const std::uint64_t v1 = load64(block, 16);
    const std::uint64_t v2 = load64(block, 24);
    header.literalCount = field(v0, 0, 20);
    header.literalPayloadBytes = field(v0, 20, 20);
    header.matchCount = field(v0, 40, 20);
    header.literalBits = static_cast<int>(field(v0, 60, 3)) - 7;
    for (int i = 0; i < 4; ++i)
        header.literalStates[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(field(v1, 10 * i, 10));
    header.lmdPayloadBytes = field(v1, 40, 20);
    header.lmdBits = static_cast<int>(field(v1, 60, 3)) - 7;
    header.headerBytes = field(v2, 0, 32);
    header.lState = static_cast<std::uint16_t>(field(v2, 32, 10));
    header.mState = static_cast<std::uint16_t>(field(v2, 42, 10));
    header.dState = static_cast<std::uint16_t>(field(v2, 52, 10));
    if (header.headerBytes < V2FixedHeaderBytes || header.headerBytes > V2MaxHeaderBytes)
        throw LzfseError("LZFSE block header has an invalid size");
    if (header.headerBytes > block.size())
        throw LzfseError("LZFSE block header is truncated");
    header.freq = readPackedFrequencies(block.subspan(V2FixedHeaderBytes, header.headerBytes - V2FixedHeaderBytes),
                                        AllSymbols);
    checkRanges(header);
    return header;
}

FseBlockHeader readV1Header(std::span<const std::uint8_t> block)
{
    if (block.size() < V1HeaderBytes)
        throw LzfseError("LZFSE block header is truncated");
    FseBlockHeader header;
    header.rawBytes = load32(block, 4);
    const std::uint32_t payloadBytes = load32(block, 8);
    header.literalCount = load32(block, 12);
    header.matchCount = load32(block, 16);
    header.literalPayloadBytes = load32(block, 20);
    header.lmdPayloadBytes = load32(block, 24);
    header.literalBits = static_cast<std::int32_t>(load32(block, 28));
    for (std::size_t i = 0; i < 4; ++i)
        header.literalStates[i] = load16(block, 32 + 2 * i);
    header.lmdBits = static_cast<std::int32_t>(load32(block, 40));
    header.lState = load16(block, 44);
    header.mState = load16(block, 46);
    header.dState = load16(block, 48);
    header.freq.resize(AllSymbols);
    for (std::size_t i = 0; i < header.freq.size(); ++i)
        header.freq[i] = load16(block, 50 + 2 * i);
    header.headerBytes = V1HeaderBytes;
    if (std::uint64_t{header.literalPayloadBytes} + header.lmdPayloadBytes != payloadBytes)
        throw LzfseError("LZFSE block's payload sizes disagree");
    checkRanges(header);
    return header;
}

void decodeFseBlock(const FseBlockHeader& header, std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out)
{
    const auto literalTable = symbolDecoderTable(LiteralStates, freqOf(header, LSymbols + MSymbols + DSymbols, LiteralSymbols));
    const auto lTable = valueDecoderTable(LStates, freqOf(header, 0, LSymbols), LExtraBits, LBase);
    const auto mTable = valueDecoderTable(MStates, freqOf(header, LSymbols, MSymbols), MExtraBits, MBase);
    const auto dTable = valueDecoderTable(DStates, freqOf(header, LSymbols + MSymbols, DSymbols), DExtraBits, DBase);

    std::vector<std::uint8_t> literals(header.literalCount);
    BackwardBitReader literalBits(payload.first(header.literalPayloadBytes), header.literalBits);
    std::array<std::uint32_t, 4> states{header.literalStates[0], header.literalStates[1], header.literalStates[2],
                                        header.literalStates[3]};
    for (std::size_t i = 0; i < literals.size(); i += 4)
        for (std::size_t q = 0; q < 4; ++q)
            literals[i + q] = decodeSymbol(literalTable, states[q], literalBits);

    BackwardBitReader lmdBits(payload.subspan(header.literalPayloadBytes, header.lmdPayloadBytes), header.lmdBits);
    std::uint32_t lState = header.lState;
    std::uint32_t mState = header.mState;
    std::uint32_t dState = header.dState;
    std::size_t distance = 0; // none yet in this block
    std::size_t literalAt = 0;
    const std::size_t start = out.size();
    for (std::uint32_t n = 0; n < header.matchCount; ++n) {
        const auto l = static_cast<std::size_t>(decodeValue(lTable, lState, lmdBits));
        const auto m = static_cast<std::size_t>(decodeValue(mTable, mState, lmdBits));
        const auto d = static_cast<std::size_t>(decodeValue(dTable, dState, lmdBits));
        if (d != 0)
            distance = d;
        if (l > literals.size() - literalAt)
            throw LzfseError("LZFSE block uses more literals than it holds");
        if (out.size() - start + l + m > header.rawBytes)
            throw LzfseError("LZFSE block decodes to more than it declares");
        out.insert(out.end(), literals.begin() + static_cast<std::ptrdiff_t>(literalAt),
                   literals.begin() + static_cast<std::ptrdiff_t>(literalAt + l));
        literalAt += l;
        if (m == 0)
            continue;
        if (distance == 0 || distance > out.size())
            throw LzfseError("LZFSE match reaches before the start of the output");
        const std::size_t from = out.size() - distance;
        for (std::size_t i = 0; i < m; ++i)
            out.push_back(out[from + i]);
    }
    if (out.size() - start != header.rawBytes)
        throw LzfseError("LZFSE block decodes to another size than it declares");
}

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
