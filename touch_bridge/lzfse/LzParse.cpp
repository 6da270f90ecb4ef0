#include "lzfse/LzParse.h"

#include <cstring>

namespace lzfse {
namespace {

constexpr int HashBits = 14;
constexpr std::uint32_t MinMatch = 4;

std::uint32_t hashAt(const std::uint8_t* at)
{
    std::uint32_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return (word * 2654435761U) >> (32 - HashBits);
}

} // namespace

std::vector<LzSequence> parseLz(std::span<const std::uint8_t> input, std::uint32_t maxDistance, std::uint32_t maxMatch)
{
    std::vector<LzSequence> sequences;
    std::vector<std::int64_t> last(std::size_t{1} << HashBits, -1);
    const std::size_t size = input.size();
    std::size_t literalStart = 0;
    std::size_t i = 0;
    while (i + MinMatch <= size) {
        const std::uint32_t hash = hashAt(&input[i]);
        const std::int64_t candidate = last[hash];
        last[hash] = static_cast<std::int64_t>(i);
        if (candidate >= 0 && i - static_cast<std::size_t>(candidate) <= maxDistance) {
            const auto from = static_cast<std::size_t>(candidate);
            std::size_t length = 0;
            while (i + length < size && length < maxMatch && input[from + length] == input[i + length])
                ++length;
            if (length >= MinMatch) {
                sequences.push_back({static_cast<std::uint32_t>(i - literalStart), static_cast<std::uint32_t>(length),
                                     static_cast<std::uint32_t>(i - from)});
                for (std::size_t j = i + 1; j < i + length && j + MinMatch <= size; ++j)
                    last[hashAt(&input[j])] = static_cast<std::int64_t>(j);
                i += length;
                literalStart = i;
                continue;
            }
        }
        ++i;
    }
    if (literalStart < size)
        sequences.push_back({static_cast<std::uint32_t>(size - literalStart), 0, 0});
    return sequences;
}

} // namespace lzfse
