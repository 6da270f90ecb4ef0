/*
 * Serializes values and string-keyed dictionaries into nested length-prefixed chunks. The value
 * builders each return a finished chunk, which becomes an entry's value; serializeDictionary wraps
 * those entries without looking inside them. Sizes are computed before writing, because each
 * header precedes its data and includes the size of everything nested in it.
 */
#include "capture/QuickTimeDictionary.h"

#include "capture/FourCC.h"
#include "capture/LittleEndian.h"

namespace capture {

namespace {

constexpr std::uint8_t kNumberTypeSInt32 = 3;
constexpr std::uint8_t kNumberTypeFloat64 = 6;
constexpr std::size_t kChunkHeaderSize = 8;

// dataSize excludes the header, which is added here. The total has to fit the 32-bit length field.
void appendChunkHeader(std::vector<std::uint8_t>& out, std::size_t dataSize, std::uint32_t code)
{
    appendU32Le(out, static_cast<std::uint32_t>(kChunkHeaderSize + dataSize));
    appendU32Le(out, code);
}

} // namespace

std::vector<std::uint8_t> buildChunk(std::uint32_t code, std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> chunk;
    chunk.reserve(kChunkHeaderSize + data.size());
    appendChunkHeader(chunk, data.size(), code);
    chunk.insert(chunk.end(), data.begin(), data.end());
    return chunk;
}

std::vector<std::uint8_t> serializeDictionary(std::vector<DictionaryEntry>&& entries)
{
    std::size_t bodySize = 0;
    for (const DictionaryEntry& entry : entries) {
        // Two headers per entry, one for the pair and one for the key; the value brings its own.
        // Key "Error" with a 13-byte number value takes 16 + 5 + 13 = 34 bytes, so the dictionary
        // is 42 bytes long. An empty list gives a bare 8-byte header.
        bodySize += 2 * kChunkHeaderSize + entry.key.size() + entry.value.size();
    }
    std::vector<std::uint8_t> dictionary;
    dictionary.reserve(kChunkHeaderSize + bodySize);
    appendChunkHeader(dictionary, bodySize, fourCC("dict"));
    for (const DictionaryEntry& entry : entries) {
        appendChunkHeader(dictionary, kChunkHeaderSize + entry.key.size() + entry.value.size(),
                          fourCC("keyv"));
        appendChunkHeader(dictionary, entry.key.size(), fourCC("strk"));
        dictionary.insert(dictionary.end(), entry.key.begin(), entry.key.end());
        dictionary.insert(dictionary.end(), entry.value.begin(), entry.value.end());
    }
    entries.clear();
    return dictionary;
}

std::vector<std::uint8_t> buildBoolValue(bool value)
{
    const std::uint8_t byte = value ? 1 : 0;
    return buildChunk(fourCC("bulv"), std::span(&byte, 1));
}

// The argument type selects the overload. A plain int literal would be ambiguous between this one
// and the double version, so callers spell out std::uint32_t.
std::vector<std::uint8_t> buildNumberValue(std::uint32_t value)
{
    std::vector<std::uint8_t> number{kNumberTypeSInt32};
    appendU32Le(number, value);
    return buildChunk(fourCC("nmbv"), number);
}

std::vector<std::uint8_t> buildNumberValue(double value)
{
    std::vector<std::uint8_t> number{kNumberTypeFloat64};
    appendF64Le(number, value);
    return buildChunk(fourCC("nmbv"), number);
}

// No terminator is written; the chunk length alone marks the end of the text.
std::vector<std::uint8_t> buildStringValue(std::string_view value)
{
    return buildChunk(fourCC("strv"), std::span(reinterpret_cast<const std::uint8_t*>(value.data()),
                                                 value.size()));
}

std::vector<std::uint8_t> buildDataValue(std::span<const std::uint8_t> value)
{
    return buildChunk(fourCC("datv"), value);
}

} // namespace capture
