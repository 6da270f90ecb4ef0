#include "lzfse/Lzfse.h"

#include "lzfse/FseBlock.h"
#include "lzfse/FseBlockWriter.h"
#include "lzfse/LittleEndian.h"
#include "lzfse/LzParse.h"
#include "lzfse/LzfseError.h"
#include "lzfse/LzfseFormat.h"
#include "lzfse/Lzvn.h"

#include <algorithm>
#include <string>

namespace lzfse {
namespace {

using namespace format;

// Below this size the byte-oriented form wins over the entropy coder's tables.
constexpr std::size_t FseThreshold = 4096;

void checkLimit(std::size_t produced, std::uint64_t blockBytes, std::size_t maxOutput)
{
    if (blockBytes > maxOutput - produced)
        throw LzfseError("LZFSE stream decodes to more than the limit of " + std::to_string(maxOutput) + " bytes");
}

std::size_t needBlock(std::span<const std::uint8_t> rest, std::uint64_t bytes)
{
    if (bytes > rest.size())
        throw LzfseError("LZFSE stream is truncated inside a block");
    return static_cast<std::size_t>(bytes);
}

std::vector<std::uint8_t> storedStream(std::span<const std::uint8_t> input)
{
    std::vector<std::uint8_t> out;
    put32(out, RawMagic);
    put32(out, static_cast<std::uint32_t>(input.size()));
    out.insert(out.end(), input.begin(), input.end());
    put32(out, EndOfStreamMagic);
    return out;
}

std::vector<std::uint8_t> lzvnStream(std::span<const std::uint8_t> input)
{
    const auto payload = encodeLzvn(input, parseLz(input, LzvnMaxDistance, MaxM));
    std::vector<std::uint8_t> out;
    put32(out, LzvnMagic);
    put32(out, static_cast<std::uint32_t>(input.size()));
    put32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    put32(out, EndOfStreamMagic);
    return out;
}

// The parse cut into blocks that keep within the per-block counts (a long literal run takes one
// triple per MaxL bytes).
std::vector<std::uint8_t> fseStream(std::span<const std::uint8_t> input)
{
    // A block holds at most LiteralsPerBlock literals: long runs go in literal-only pieces.
    constexpr std::uint32_t LiteralPiece = LiteralsPerBlock / 2;
    std::vector<LzSequence> sequences;
    for (LzSequence sequence : parseLz(input, MaxD, MaxM)) {
        for (; sequence.literals > LiteralPiece; sequence.literals -= LiteralPiece)
            sequences.push_back({LiteralPiece, 0, 0});
        sequences.push_back(sequence);
    }
    std::vector<std::uint8_t> out;
    std::size_t first = 0;
    std::size_t at = 0;
    while (first < sequences.size()) {
        std::size_t end = first;
        std::size_t bytes = 0;
        std::uint64_t literals = 0;
        std::uint64_t triples = 0;
        while (end < sequences.size()) {
            const LzSequence& sequence = sequences[end];
            const std::uint64_t moreTriples = 1 + sequence.literals / MaxL;
            if (end > first && (triples + moreTriples > MatchesPerBlock || literals + sequence.literals + 3 > LiteralsPerBlock))
                break;
            triples += moreTriples;
            literals += sequence.literals;
            bytes += sequence.literals + sequence.match;
            ++end;
        }
        const std::vector<LzSequence> part(sequences.begin() + static_cast<std::ptrdiff_t>(first),
                                           sequences.begin() + static_cast<std::ptrdiff_t>(end));
        const auto block = writeV2Block(input.subspan(at, bytes), part);
        out.insert(out.end(), block.begin(), block.end());
        at += bytes;
        first = end;
    }
    put32(out, EndOfStreamMagic);
    return out;
}

} // namespace

std::vector<std::uint8_t> decode(std::span<const std::uint8_t> stream, std::size_t maxOutput)
{
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    while (true) {
        const auto rest = stream.subspan(at);
        if (rest.size() < 4)
            throw LzfseError("LZFSE stream ends without its end-of-stream block");
        const std::uint32_t magic = load32(rest, 0);
        if (magic == EndOfStreamMagic)
            return out;
        if (magic == RawMagic) {
            const std::size_t size = needBlock(rest, 8);
            const std::uint32_t raw = load32(rest, 4);
            checkLimit(out.size(), raw, maxOutput);
            needBlock(rest, std::uint64_t{size} + raw);
            out.insert(out.end(), rest.begin() + 8, rest.begin() + 8 + static_cast<std::ptrdiff_t>(raw));
            at += size + raw;
        } else if (magic == LzvnMagic) {
            needBlock(rest, 12);
            const std::uint32_t raw = load32(rest, 4);
            const std::uint32_t payload = load32(rest, 8);
            checkLimit(out.size(), raw, maxOutput);
            needBlock(rest, std::uint64_t{12} + payload);
            decodeLzvnBlock(rest.subspan(12, payload), raw, out);
            at += 12 + std::size_t{payload};
        } else if (magic == FseV2Magic || magic == FseV1Magic) {
            const FseBlockHeader header = magic == FseV2Magic ? readV2Header(rest) : readV1Header(rest);
            checkLimit(out.size(), header.rawBytes, maxOutput);
            const std::uint64_t payload = std::uint64_t{header.literalPayloadBytes} + header.lmdPayloadBytes;
            needBlock(rest, header.headerBytes + payload);
            decodeFseBlock(header, rest.subspan(header.headerBytes, static_cast<std::size_t>(payload)), out);
            at += header.headerBytes + static_cast<std::size_t>(payload);
        } else {
            throw LzfseError("LZFSE stream holds an unknown block");
        }
    }
}

std::vector<std::uint8_t> encode(std::span<const std::uint8_t> input)
{
    if (input.empty())
        return storedStream(input);
    auto compressed = input.size() < FseThreshold ? lzvnStream(input) : fseStream(input);
    if (compressed.size() >= input.size() + 12)
        return storedStream(input);
    return compressed;
}

} // namespace lzfse
