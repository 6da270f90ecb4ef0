#include "lzfse/FseBlock.h"

#include "lzfse/FseTables.h"
#include "lzfse/LittleEndian.h"
#include "lzfse/LzfseError.h"
#include "lzfse/LzfseFormat.h"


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

} // namespace lzfse
