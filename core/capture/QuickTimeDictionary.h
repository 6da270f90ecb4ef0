#pragma once
// The key/value dictionary encoding of the stream: every element is a chunk of u32 length
// (counting itself), code and data. The host writes string keys only; entries keep their order.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace capture {

struct DictionaryEntry {
    std::string key;
    std::vector<std::uint8_t> value; // an already serialized value chunk
};

std::vector<std::uint8_t> buildChunk(std::uint32_t code, std::span<const std::uint8_t> data);

// One "dict" chunk of the entries, in list order; consumes the list.
std::vector<std::uint8_t> serializeDictionary(std::vector<DictionaryEntry>&& entries);

std::vector<std::uint8_t> buildBoolValue(bool value);
// A signed 32-bit number (type 3) holding the value's bits.
std::vector<std::uint8_t> buildNumberValue(std::uint32_t value);
// A 64-bit float number (type 6).
std::vector<std::uint8_t> buildNumberValue(double value);
std::vector<std::uint8_t> buildStringValue(std::string_view value);
std::vector<std::uint8_t> buildDataValue(std::span<const std::uint8_t> value);

} // namespace capture
